# Quorvel: one entry point for building, testing and the demo.
#   make demo   build the program and unpack the bundled sample
#   make test   install what is missing, then build and run every test suite:
#               native, sanitized (ASan + UBSan), Windows x86_64 under wine,
#               and link the Windows i686 program

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

PACKAGES = cmake g++ make googletest python3-pil imagemagick \
           g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 \
           clang libclang-rt-14-dev

export WINEDEBUG ?= -all
export WINEPREFIX ?= $(CURDIR)/$(BUILD)/wineprefix

.PHONY: all deps native asan win64 win32 test test-native test-asan test-wine demo clean

all: native

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

define configure_and_build
	cmake -S . -B $(BUILD)/$(1) -DCMAKE_BUILD_TYPE=$(2) $(3) >/dev/null
	cmake --build $(BUILD)/$(1) -j $(JOBS)
endef

native: deps
	$(call configure_and_build,native,RelWithDebInfo,)

asan: deps
	$(call configure_and_build,asan,Debug,-DQUORVEL_SANITIZE=ON)

win64: deps
	$(call configure_and_build,win64,Release,-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake)

win32: deps
	$(call configure_and_build,win32,Release,-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake)

test-native: native
	cd $(BUILD)/native && ctest --output-on-failure

test-asan: asan
	cd $(BUILD)/asan && ctest --output-on-failure

test-wine: win64
	mkdir -p $(WINEPREFIX)
	cd $(BUILD)/win64 && ctest --output-on-failure

test: test-native test-asan test-wine win32 fuzz-ci

clean:
	rm -rf $(BUILD)

# make bench: times the program against a minimal writer and Pillow, counts
# its system calls and runs the micro benchmarks (bench/run; BENCHMARKS.md).
BENCH_PACKAGES = cmake g++ make python3-pil hyperfine libbenchmark-dev strace time

.PHONY: bench
bench:
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	/usr/bin/python3 bench/run --build $(BUILD)/bench

# make demo: unpacks the bundled sample (a bouncing ball, sample/bounce.til)
# with the freshly built program in $(BUILD)/demo, then makes a preview of
# the same folder. The program prints its success box on stdout.
DEMO = $(BUILD)/demo

demo: deps
	cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS) --target quorvel
	rm -rf $(DEMO) && mkdir -p $(DEMO)
	cp sample/bounce.til $(DEMO)/
	cd $(DEMO) && ../native/quorvel bounce.til
	cd $(DEMO) && ../native/quorvel . preview
	@echo
	@echo "Frames: $(CURDIR)/$(DEMO)/bounce.til.cadres/ ($$(ls $(DEMO)/bounce.til.cadres | wc -l) files, 0000.bmp to $$(ls $(DEMO)/bounce.til.cadres | sort | tail -n 1))"
	@echo "Preview: $(CURDIR)/$(DEMO)/preview/bounce.til.bmp"

# make fuzz-ci: builds the libFuzzer targets of fuzz/ with clang (ASan +
# UBSan) and runs each on its corpus for FUZZ_SECONDS; any finding fails.
FUZZ_SECONDS ?= 60

.PHONY: fuzz-ci
fuzz-ci: deps
	cmake -S fuzz -B $(BUILD)/clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(BUILD)/clang -j $(JOBS)
	fuzz/run.sh $(BUILD)/clang $(FUZZ_SECONDS)
