#pragma once

// Bounding the engine's interpreter by the work it does rather than by what
// it paints: content whose forms paint nothing calls no device, however long
// it runs, so neither a device's report count nor a flag read by the device
// stops it. The guards stand in for the callbacks of an engine run
// processor, count every operator the interpreter executes (in the content
// it was given and in every form that content draws, which the run
// processor runs through the same callbacks) and set the engine's abort
// cookie once the budget is spent or the cancel flag is set. Only files of
// the engine module include this header.

#include "engine/engine_internal.h"

#include <atomic>
#include <cstdint>

namespace quorven::core::engine_detail {

// Entering a form costs the engine about as much as ten to twenty plain
// operators (measured: 0.05 microseconds for an operator such as `q`, 0.5
// for a form that holds nothing but other forms), so it counts as 16.
inline constexpr std::uint64_t form_work = 16;

// The work one engine run may do, and what it did.
struct WorkBudget {
    // Given to the run processor, which the interpreter reads before each
    // token of the content it runs; set when the run has to end, after which
    // no operator is executed.
    fz_cookie cookie {};
    // Work units the run may spend; 0 for no bound.
    std::uint64_t limit = 0;
    // Read every 1024 units; may be null.
    std::atomic<bool> const* cancel = nullptr;
    // Work units spent: one per operator, `form_work` for entering a form.
    std::uint64_t spent = 0;
    // The run ended because it reached `limit`, or because `cancel` was set.
    bool exhausted = false;
    bool cancelled = false;

    // Counts `work` units for one operator of the interpreter and tells
    // whether it may run. The interpreter does not read the cookie in every
    // content it runs (not in the page's own when it is given as a buffer),
    // so operators after the stop are refused here as well: a form that is
    // not run cannot recurse.
    [[nodiscard]] bool admit(std::uint64_t work) noexcept
    {
        if (cookie.abort != 0) {
            return false;
        }
        std::uint64_t const before = spent;
        spent += work;
        if (limit != 0 && spent > limit) {
            exhausted = true;
            cookie.abort = 1;
            return false;
        }
        if ((before >> 10) != (spent >> 10) && cancel && cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            cookie.abort = 1;
            return false;
        }
        return true;
    }
};

// The operator callbacks of a processor that forward and count unchanged;
// the marker operators and op_END are set apart.
#define QUORVEN_PROCESSOR_OPS(X)                                                                                       \
    X(op_w)                                                                                                            \
    X(op_j)                                                                                                            \
    X(op_J)                                                                                                            \
    X(op_M)                                                                                                            \
    X(op_d)                                                                                                            \
    X(op_ri)                                                                                                           \
    X(op_i)                                                                                                            \
    X(op_gs_begin)                                                                                                     \
    X(op_gs_BM)                                                                                                        \
    X(op_gs_ca)                                                                                                        \
    X(op_gs_CA)                                                                                                        \
    X(op_gs_SMask)                                                                                                     \
    X(op_gs_end)                                                                                                       \
    X(op_q)                                                                                                            \
    X(op_Q)                                                                                                            \
    X(op_cm)                                                                                                           \
    X(op_m)                                                                                                            \
    X(op_l)                                                                                                            \
    X(op_c)                                                                                                            \
    X(op_v)                                                                                                            \
    X(op_y)                                                                                                            \
    X(op_h)                                                                                                            \
    X(op_re)                                                                                                           \
    X(op_S)                                                                                                            \
    X(op_s)                                                                                                            \
    X(op_F)                                                                                                            \
    X(op_f)                                                                                                            \
    X(op_fstar)                                                                                                        \
    X(op_B)                                                                                                            \
    X(op_Bstar)                                                                                                        \
    X(op_b)                                                                                                            \
    X(op_bstar)                                                                                                        \
    X(op_n)                                                                                                            \
    X(op_W)                                                                                                            \
    X(op_Wstar)                                                                                                        \
    X(op_BT)                                                                                                           \
    X(op_ET)                                                                                                           \
    X(op_Tc)                                                                                                           \
    X(op_Tw)                                                                                                           \
    X(op_Tz)                                                                                                           \
    X(op_TL)                                                                                                           \
    X(op_Tf)                                                                                                           \
    X(op_Tr)                                                                                                           \
    X(op_Ts)                                                                                                           \
    X(op_Td)                                                                                                           \
    X(op_TD)                                                                                                           \
    X(op_Tm)                                                                                                           \
    X(op_Tstar)                                                                                                        \
    X(op_TJ)                                                                                                           \
    X(op_Tj)                                                                                                           \
    X(op_squote)                                                                                                       \
    X(op_dquote)                                                                                                       \
    X(op_d0)                                                                                                           \
    X(op_d1)                                                                                                           \
    X(op_CS)                                                                                                           \
    X(op_cs)                                                                                                           \
    X(op_SC_pattern)                                                                                                   \
    X(op_sc_pattern)                                                                                                   \
    X(op_SC_shade)                                                                                                     \
    X(op_sc_shade)                                                                                                     \
    X(op_SC_color)                                                                                                     \
    X(op_sc_color)                                                                                                     \
    X(op_G)                                                                                                            \
    X(op_g)                                                                                                            \
    X(op_RG)                                                                                                           \
    X(op_rg)                                                                                                           \
    X(op_K)                                                                                                            \
    X(op_k)                                                                                                            \
    X(op_BI)                                                                                                           \
    X(op_sh)                                                                                                           \
    X(op_Do_image)                                                                                                     \
    X(op_MP)                                                                                                           \
    X(op_DP)                                                                                                           \
    X(op_BX)                                                                                                           \
    X(op_EX)                                                                                                           \
    X(op_gs_OP)                                                                                                        \
    X(op_gs_op)                                                                                                        \
    X(op_gs_OPM)                                                                                                       \
    X(op_gs_UseBlackPtComp)

// A run processor's own callbacks, kept while the guards stand in for them,
// and the budget every operator counts against.
struct RunGuard {
    pdf_processor original;
    WorkBudget* budget = nullptr;
};

// The guard of the run in progress on this thread, which the guards read;
// set by whoever starts the run and put back when it ends. Runs on one thread
// never overlap.
inline thread_local RunGuard* active_run_guard = nullptr;

// Puts the guards in place of the operator callbacks of `run` (a processor
// of `pdf_new_run_processor`), keeping the originals in `guard`, whose budget
// must outlive the run. The guards work only while `guard` is the active one.
void guard_run_processor(pdf_processor* run, RunGuard* guard) noexcept;

} // namespace quorven::core::engine_detail
