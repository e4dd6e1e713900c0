# Entry points: `make run` installs what is missing, builds, and prints the
# summary of the bundled sample; `make app` starts the desktop program (it
# needs a display); `make test` builds and runs every test.
# `make install` builds and installs both programs with the desktop entry
# under PREFIX (DESTDIR is prepended for staged installs).
# BUILD_DIR, CMAKE_FLAGS, CTEST_FLAGS, PREFIX and DESTDIR may be overridden.
BUILD_DIR ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
CTEST_FLAGS ?=

.PHONY: setup configure build run app test install format clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEN_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/quorven-cli/quorven-cli --pretty info quorven-core/data/struct-rich.pdf

app: build
	$(BUILD_DIR)/quorven-app/quorven-app

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

format: setup
	bash scripts/format.sh

clean:
	rm -rf $(BUILD_DIR)
