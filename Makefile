# make run: install what building and running need when missing, build, start the editor.
# make test: install what the tests need too, build, run every test (ctest's summary, then the
# tests that skipped and why, come last).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup configure build run test asan bench mutants package clean

all: build

# SETUP installs what is missing: the build-and-run set, and for test, asan, mutants and package
# the test and packaging set too, in one go; SETUP=true leaves the system alone.
SETUP ?= sh tools/setup
SETUP_SET =
test asan mutants package: SETUP_SET = test
setup:
	@$(SETUP) $(SETUP_SET)

# CMAKE_ARGS adds settings: CI builds with warnings as errors.
CMAKE_ARGS ?=
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
configure: setup
	@$(CONFIGURE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the editor needs, quietly: one line before the first build, and the build's output
# when it fails.
EDITOR_BIN = $(BUILD)/src/app/zarnock-scheme-editor
run: setup
	@[ -x $(EDITOR_BIN) ] || echo "Building the editor (a few minutes the first time)…"
	@mkdir -p $(BUILD)
	@{ $(CONFIGURE) && cmake --build $(BUILD) --target zarnock-scheme-editor -j $(JOBS); } \
		>$(BUILD)/run-build.log 2>&1 || { cat $(BUILD)/run-build.log; exit 1; }
	@$(EDITOR_BIN)

# Runs ctest with these options in $(BUILD), then lists the tests that skipped.
CTEST = sh -c 'cd "$$0" && { ctest "$$@" --output-junit results.xml; status=$$?; \
	python3 $(CURDIR)/tests/skipped.py results.xml; exit $$status; }'

test: build
	@$(CTEST) $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of its own.
ASAN_BUILD ?= build-asan
asan: setup
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZSE_HARDENING=OFF \
		"-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
		"-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) . --output-on-failure -j $(JOBS) -E e2e_package

# Plants one-line faults one at a time in a scratch copy (build-mutants/) and says which tests
# caught each: a check of the tests, for developers; not part of make test.
mutants: setup
	@bash tools/mutants

package: build
	@cd $(BUILD) && cpack -G DEB

bench: build
	@bash bench/startup/run.sh $(BUILD)
	@bash bench/recovery/run.sh $(BUILD)
	@bash bench/check/run.sh $(BUILD)
	@bash bench/json/run.sh $(BUILD)

clean:
	@rm -rf $(BUILD)
