// The guards that count the operators of an engine run.

#include "engine/engine_guard.h"

namespace quorven::core::engine_detail {
namespace {

template<auto Member, std::uint64_t Work = 1>
struct Guard;

// Deduces the argument types from the member pointer, so `call` has exactly the signature of the
// callback it replaces.
template<typename... Args, void (*pdf_processor::*Member)(fz_context*, pdf_processor*, Args...), std::uint64_t Work>
struct Guard<Member, Work> {
    static void call(fz_context* context, pdf_processor* processor, Args... args)
    {
        RunGuard* guard = active_run_guard;
        // A refused operator is dropped without reaching the original. With a limit of 20, one
        // form and four plain operators pass, and the next is refused.
        if (!guard || !guard->budget->admit(Work)) {
            return;
        }
        if (auto function = guard->original.*Member) {
            function(context, processor, args...);
        }
    }
};

} // namespace

#define QUORVEN_GUARD_WORK(member, work)                                                                               \
    if (run->member) {                                                                                                 \
        run->member = Guard<&pdf_processor::member, work>::call;                                                       \
    }
#define QUORVEN_GUARD(member) QUORVEN_GUARD_WORK(member, 1)

void guard_run_processor(pdf_processor* run, RunGuard* guard) noexcept
{
    // The copy must come before the replacements below, or the guards would forward to themselves.
    guard->original = *run;
    QUORVEN_PROCESSOR_OPS(QUORVEN_GUARD)
    QUORVEN_GUARD(op_BMC)
    QUORVEN_GUARD(op_BDC)
    QUORVEN_GUARD(op_EMC)
    QUORVEN_GUARD_WORK(op_Do_form, form_work)
}

#undef QUORVEN_GUARD
#undef QUORVEN_GUARD_WORK

} // namespace quorven::core::engine_detail
