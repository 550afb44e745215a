# Quorvel: one entry point for building, testing and the demo.
#   make demo      build the program and unpack the bundled sample
#   make test      install what is missing, then build and run every test suite:
#                  native, sanitized (ASan + UBSan), 32-bit Linux (i386) under
#                  qemu-i386, Windows x86_64 under wine,
#                  the Windows i686 program (its PE header checked), the fuzz
#                  targets and the packages
#   make package   the Debian package and the zip of the 32-bit Windows program
#
# Every target installs the Debian packages it needs, and only those: the
# demo needs a compiler, CMake and Python, nothing that only the tests use.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

BUILD_PACKAGES = cmake g++ make python3
NATIVE_TEST_PACKAGES = $(BUILD_PACKAGES) googletest python3-pil imagemagick time \
           desktop-file-utils libxml2-utils shared-mime-info xvfb zenity xdotool x11-apps
ASAN_PACKAGES = $(BUILD_PACKAGES) googletest
WIN64_PACKAGES = cmake make python3 googletest g++-mingw-w64-x86-64 librsvg2-bin icoutils
WINE_PACKAGES = $(WIN64_PACKAGES) wine wine64 wixl
WIN32_PACKAGES = cmake make python3 googletest g++-mingw-w64-i686 librsvg2-bin icoutils
I386_PACKAGES = cmake g++ make googletest g++-multilib qemu-user
FUZZ_PACKAGES = cmake make clang libclang-rt-14-dev
PACKAGE_PACKAGES = $(BUILD_PACKAGES) g++-mingw-w64-i686 librsvg2-bin icoutils wixl dpkg-dev
PACKAGE_TEST_PACKAGES = $(PACKAGE_PACKAGES) lintian man-db msitools

export WINEDEBUG ?= -all
export WINEPREFIX ?= $(CURDIR)/$(BUILD)/wineprefix

.PHONY: all deps native asan i386 win64 win32 test test-native test-asan test-i386 test-wine test-win32 \
        demo clean package test-package

all: native

# make deps PACKAGES="...": installs the missing ones (as root; otherwise
# prints the apt-get line to run). Each target below calls it with its list.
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

PACKAGES ?= $(sort $(NATIVE_TEST_PACKAGES) $(I386_PACKAGES) $(WINE_PACKAGES) $(WIN32_PACKAGES) \
                   $(FUZZ_PACKAGES) $(PACKAGE_TEST_PACKAGES))
DEPS = @$(MAKE) --no-print-directory deps PACKAGES=
define configure_and_build
	cmake -S . -B $(BUILD)/$(1) -DCMAKE_BUILD_TYPE=$(2) $(3) >/dev/null
	cmake --build $(BUILD)/$(1) -j $(JOBS)
endef

native:
	$(DEPS)"$(NATIVE_TEST_PACKAGES)"
	$(call configure_and_build,native,RelWithDebInfo,-DQUORVEL_TESTS=ON)

asan:
	$(DEPS)"$(ASAN_PACKAGES)"
	$(call configure_and_build,asan,Debug,-DQUORVEL_SANITIZE=ON)

# The 32-bit Linux build: static i386 programs, run under user-mode emulation
# since the kernel need not run 32-bit code (cmake/linux-i386.cmake).
i386:
	$(DEPS)"$(I386_PACKAGES)"
	$(call configure_and_build,i386,RelWithDebInfo,-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-i386.cmake)

win64:
	$(DEPS)"$(WIN64_PACKAGES)"
	$(call configure_and_build,win64,Release,-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake)

win32:
	$(DEPS)"$(WIN32_PACKAGES)"
	$(call configure_and_build,win32,Release,-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake)

test-native: native
	cd $(BUILD)/native && ctest --output-on-failure

test-asan: asan
	cd $(BUILD)/asan && ctest --output-on-failure

test-i386: i386
	cd $(BUILD)/i386 && ctest --output-on-failure

test-wine:
	$(DEPS)"$(WINE_PACKAGES)"
	@$(MAKE) --no-print-directory win64
	mkdir -p $(WINEPREFIX)
	cd $(BUILD)/win64 && ctest --output-on-failure

# The 32-bit Windows program is built and its PE header and resources
# checked; nothing here runs 32-bit Windows code.
test-win32: win32
	cd $(BUILD)/win32 && ctest -R 'large_address_aware|windows_resources' --output-on-failure

test: test-native test-asan test-i386 test-wine test-win32 fuzz-ci test-package

# make package: $(BUILD)/packages/quorvel_<version>_amd64.deb,
# Quorvel-<version>-win32.zip and the installer Quorvel-<version>-win32.msi,
# from release builds of their own without the tests.
PACKAGES_OUT = $(BUILD)/packages

package:
	$(DEPS)"$(PACKAGE_PACKAGES)"
	$(call configure_and_build,package-linux,Release,-DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF)
	$(call configure_and_build,package-win32,Release,-DQUORVEL_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake)
	mkdir -p $(PACKAGES_OUT)
	cd $(BUILD)/package-linux && cpack -B $(CURDIR)/$(PACKAGES_OUT) >/dev/null
	cd $(BUILD)/package-win32 && cpack -B $(CURDIR)/$(PACKAGES_OUT) >/dev/null
	cmake --build $(BUILD)/package-win32 --target quorvel_msi
	cp $(BUILD)/package-win32/Quorvel-*-win32.msi $(PACKAGES_OUT)/
	rm -rf $(PACKAGES_OUT)/_CPack_Packages
	@ls -l $(PACKAGES_OUT)

# make test-package: installs the Debian package into a scratch root, runs
# the installed program and its manual page, runs lintian, checks the zip.
test-package: package
	$(DEPS)"$(PACKAGE_TEST_PACKAGES)"
	/usr/bin/python3 tests/package/check_packages.py $(PACKAGES_OUT)

clean:
	rm -rf $(BUILD)

# make bench: times the program against a minimal writer and Pillow, counts
# its system calls and runs the micro benchmarks (bench/run; BENCHMARKS.md).
BENCH_PACKAGES = cmake g++ make python3-pil hyperfine libbenchmark-dev strace time

.PHONY: bench
bench:
	$(DEPS)"$(BENCH_PACKAGES)"
	/usr/bin/python3 bench/run --build $(BUILD)/bench

# make demo: unpacks the bundled sample (a bouncing ball, sample/bounce.til)
# with the freshly built program in $(BUILD)/demo, then makes a preview of
# the same folder. The program prints its success box on stdout.
DEMO = $(BUILD)/demo

demo:
	$(DEPS)"$(BUILD_PACKAGES)"
	cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=OFF >/dev/null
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
fuzz-ci:
	$(DEPS)"$(FUZZ_PACKAGES)"
	cmake -S fuzz -B $(BUILD)/clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(BUILD)/clang -j $(JOBS)
	fuzz/run.sh $(BUILD)/clang $(FUZZ_SECONDS)
