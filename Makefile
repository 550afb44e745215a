# Quorvel: one entry point for building, testing and the demo.
#   make demo      build the program and unpack the bundled sample
#   make test      build and run every test suite, one stage after the other:
#                  native, sanitized (ASan + UBSan), 32-bit Linux (i386) under
#                  qemu-i386, Windows x86_64 under wine,
#                  the Windows i686 program (its PE header and resources
#                  checked), the fuzz targets and the packages; then the
#                  time of each stage
#   make check     the quick gate before a commit: the unit suites, native
#                  and sanitized (ASan + UBSan), warnings as errors, then the
#                  worker tests under ThreadSanitizer (make test-tsan)
#   make lint      clang-format's check (the files it would change) and
#                  clang-tidy over the native build; make format formats
#                  the tree
#   make package   the Debian package, and the zip, the setup program and the
#                  installer (MSI) of the 32-bit Windows program, and the x64
#                  installer
#
# Every target needs Debian packages, and only those it uses: the demo needs
# a compiler, CMake and Python, nothing that only the tests use. Run as root,
# a target installs the ones that are missing (without recommended packages),
# showing apt's progress. Run as another user, it lists every package that the
# target and the targets it runs lack, with the command that installs them
# as root, and stops before building anything.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The builds' own makes, started by cmake, do not announce every folder.
MAKEFLAGS += --no-print-directory
BUILD ?= build

# A build folder that another user's make made (root's, in a user's clone)
# cannot be written: one line says what to do, before cmake fails on each of
# its files. It goes by the owner, not by the permissions: a file of the
# user's own may be read-only (wine makes its prefix's `wineserver` so), and
# root writes anything.
ifneq ($(wildcard $(BUILD)),)
NOT_WRITABLE := $(firstword $(shell [ "$$(id -u)" = 0 ] || find $(BUILD) -maxdepth 2 ! -user "$$(id -u)" -print -quit 2>/dev/null))
ifneq ($(NOT_WRITABLE),)
$(error $(NOT_WRITABLE) belongs to $(shell stat -c %U $(NOT_WRITABLE)), who ran make here before: remove $(CURDIR)/$(BUILD) as $(shell stat -c %U $(NOT_WRITABLE)) (sudo rm -rf $(CURDIR)/$(BUILD)), or build beside it: make BUILD=build-$(shell id -un) $(or $(MAKECMDGOALS),all))
endif
endif

BUILD_PACKAGES = cmake g++ make python3 libgif-dev libpng-dev nettle-dev
# ccache keeps the objects of earlier builds: a second `make test` compiles
# only what changed. The builds use it when it is there.
CACHE_PACKAGES = ccache
# The Windows programs get an icon made from the SVG icon at build time.
ICON_PACKAGES = librsvg2-bin icoutils
NATIVE_TEST_PACKAGES = $(BUILD_PACKAGES) $(CACHE_PACKAGES) googletest python3-pil imagemagick time \
           desktop-file-utils libxml2-utils shared-mime-info xvfb zenity xdotool x11-apps strace \
           python3-gi gir1.2-gdkpixbuf-2.0 bubblewrap tumbler dbus-daemon dbus-bin libglib2.0-bin gimp gifsicle
ASAN_PACKAGES = $(BUILD_PACKAGES) $(CACHE_PACKAGES) googletest
WIN64_PACKAGES = cmake make python3 patch $(CACHE_PACKAGES) googletest g++-mingw-w64-x86-64 $(ICON_PACKAGES)
WINE_PACKAGES = $(WIN64_PACKAGES) wine wine64 wixl msitools nsis
WIN32_PROGRAM_PACKAGES = cmake make python3 patch $(CACHE_PACKAGES) g++-mingw-w64-i686 $(ICON_PACKAGES)
WIN32_PACKAGES = $(WIN32_PROGRAM_PACKAGES) googletest
I386_PACKAGES = cmake g++ make python3 $(CACHE_PACKAGES) googletest g++-multilib qemu-user
FUZZ_PACKAGES = cmake make $(CACHE_PACKAGES) clang libclang-rt-14-dev libgif-dev libpng-dev nettle-dev
PACKAGE_PACKAGES = $(BUILD_PACKAGES) patch g++-mingw-w64-i686 g++-mingw-w64-x86-64 $(ICON_PACKAGES) wixl msitools nsis dpkg-dev
PACKAGE_TEST_PACKAGES = $(PACKAGE_PACKAGES) lintian man-db
CHECK_PACKAGES = $(BUILD_PACKAGES) $(CACHE_PACKAGES) googletest
LINT_PACKAGES = $(CHECK_PACKAGES) clang-format clang-tidy
BENCH_PACKAGES = cmake g++ make libgif-dev libpng-dev nettle-dev python3-pil gifsicle hyperfine libbenchmark-dev strace time

export WINEDEBUG ?= -all
export WINEPREFIX ?= $(CURDIR)/$(BUILD)/wineprefix

.PHONY: all deps native asan i386 win64 win32 test test-native test-asan test-i386 test-wine test-win32 \
        demo clean package test-package check tsan test-tsan lint format

all: native

# The packages each target needs, with those of the targets it runs.
TEST_PACKAGES = $(sort $(NATIVE_TEST_PACKAGES) $(CHECK_PACKAGES) $(ASAN_PACKAGES) $(I386_PACKAGES) $(WINE_PACKAGES) \
                       $(WIN32_PACKAGES) $(FUZZ_PACKAGES) $(PACKAGE_TEST_PACKAGES))
PACKAGES ?= $(TEST_PACKAGES)
NEEDS_all = $(NATIVE_TEST_PACKAGES)
NEEDS_native = $(NATIVE_TEST_PACKAGES)
NEEDS_asan = $(ASAN_PACKAGES)
NEEDS_i386 = $(I386_PACKAGES)
NEEDS_win64 = $(WIN64_PACKAGES)
NEEDS_win32 = $(WIN32_PACKAGES)
NEEDS_test = $(TEST_PACKAGES)
NEEDS_test-native = $(NATIVE_TEST_PACKAGES)
NEEDS_check = $(CHECK_PACKAGES)
NEEDS_tsan = $(CHECK_PACKAGES)
NEEDS_test-tsan = $(CHECK_PACKAGES)
NEEDS_lint = $(LINT_PACKAGES)
NEEDS_format = $(LINT_PACKAGES)
NEEDS_test-asan = $(ASAN_PACKAGES)
NEEDS_test-i386 = $(I386_PACKAGES)
NEEDS_test-wine = $(WINE_PACKAGES)
NEEDS_test-win32 = $(WIN32_PROGRAM_PACKAGES)
NEEDS_fuzz-ci = $(FUZZ_PACKAGES)
NEEDS_fuzz = $(FUZZ_PACKAGES)
NEEDS_package = $(PACKAGE_PACKAGES)
NEEDS_test-package = $(PACKAGE_TEST_PACKAGES)
NEEDS_bench = $(BENCH_PACKAGES)
NEEDS_demo = $(BUILD_PACKAGES)
NEEDS_deps = $(PACKAGES)

# The command that installs packages, as root; for another user, the line
# that root runs (through sudo where there is one, else su).
APT_INSTALL = DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
              -o DPkg::Lock::Timeout=600
define root_command
$(if $(shell command -v sudo 2>/dev/null),sudo apt-get update && sudo apt-get install --no-install-recommends $(1),su -c 'apt-get update && apt-get install --no-install-recommends $(1)')
endef
empty :=
space := $(empty) $(empty)

# Another user learns, before anything is built, every package that the
# targets asked for lack, and what to run as root.
ifneq ($(shell id -u),0)
ifneq ($(shell command -v dpkg-query 2>/dev/null),)
NEEDED := $(sort $(foreach goal,$(or $(MAKECMDGOALS),all),$(NEEDS_$(goal))))
INSTALLED := $(if $(NEEDED),$(shell dpkg-query -W -f='$${Status} $${Package}\n' $(NEEDED) 2>/dev/null \
                                | sed -n 's/^install ok installed //p'))
MISSING := $(filter-out $(INSTALLED),$(NEEDED))
ifneq ($(MISSING),)
$(info make $(or $(MAKECMDGOALS),all) needs Debian packages that are not installed ($(words $(MISSING))):)
$(info $(space)   $(MISSING))
$(info As root, install them (this takes a few minutes), then run make again:)
$(info $(space)   $(call root_command,$(MISSING)))
$(error Nothing was built)
endif
endif
endif

# make deps PACKAGES="...": installs the missing ones, as root, with apt's
# progress. Each target below calls it with its list; alone, it installs
# what make test needs.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing $$(echo $$missing | wc -w) Debian packages and what they depend on:$$missing"; \
	    echo "This takes a while (minutes on a new machine); apt's progress follows."; \
	    apt-get update && $(APT_INSTALL) $$missing || exit 1; \
	  else \
	    echo "Missing Debian packages:$$missing"; \
	    echo "As root, install them, then run make again:"; \
	    echo "    $(call root_command,$$missing)"; exit 1; \
	  fi; \
	fi

DEPS = @$(MAKE) --no-print-directory deps PACKAGES=
# The compiler cache, when ccache is installed (it is checked as the build
# starts, after the target's packages went in).
CCACHE_LAUNCHER = $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The test suite's precompiled header is cached too: ccache then compares
# the header's contents, not its time stamps.
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime
# ctest, then the tests it skipped with the reason each gave.
CTEST = /usr/bin/python3 $(CURDIR)/tools/ctest_and_skips.py
define configure_and_build
	cmake -S . -B $(BUILD)/$(1) -DCMAKE_BUILD_TYPE=$(2) $(CCACHE_LAUNCHER) $(3) >/dev/null
	cmake --build $(BUILD)/$(1) -j $(JOBS)
endef

# The test builds leave out the benchmarks: `make bench` builds its own.
# They compile the library and the tests in batches of files
# (QUORVEL_UNITY_BUILD), and the optimized ones keep line tables, not the
# full debug information: sanitizer reports and backtraces still name file
# and line, and each test file compiles in two thirds of the time.
# The native and sanitized builds turn every warning into an error.
TEST_BUILD_OPTIONS = -DQUORVEL_BENCH=OFF -DQUORVEL_UNITY_BUILD=ON '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG'
NATIVE_BUILD_OPTIONS = -DQUORVEL_TESTS=ON $(TEST_BUILD_OPTIONS) -DQUORVEL_WERROR=ON
# The Windows programs that ship are compiled a folder at a time too: their
# Windows halves include <windows.h> and so are compiled alone anyway, and
# the Linux release build (package-linux) takes every portable file alone,
# which shows a file that does not include all it uses.
WINDOWS_RELEASE_OPTIONS = -DQUORVEL_TESTS=OFF -DQUORVEL_UNITY_BUILD=ON
ASAN_BUILD_OPTIONS = -DQUORVEL_SANITIZE=ON $(TEST_BUILD_OPTIONS) -DQUORVEL_WERROR=ON
TSAN_BUILD_OPTIONS = -DQUORVEL_TSAN=ON $(TEST_BUILD_OPTIONS) -DQUORVEL_WERROR=ON

native:
	$(DEPS)"$(NATIVE_TEST_PACKAGES)"
	$(call configure_and_build,native,RelWithDebInfo,$(NATIVE_BUILD_OPTIONS))

asan:
	$(DEPS)"$(ASAN_PACKAGES)"
	$(call configure_and_build,asan,Debug,$(ASAN_BUILD_OPTIONS))

# The 32-bit Linux build: static i386 programs, run under user-mode emulation
# since the kernel need not run 32-bit code (cmake/linux-i386.cmake).
i386:
	$(DEPS)"$(I386_PACKAGES)"
	$(call configure_and_build,i386,RelWithDebInfo,$(TEST_BUILD_OPTIONS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-i386.cmake)

win64:
	$(DEPS)"$(WIN64_PACKAGES)"
	$(call configure_and_build,win64,Release,$(TEST_BUILD_OPTIONS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake)

win32:
	$(DEPS)"$(WIN32_PACKAGES)"
	$(call configure_and_build,win32,Release,-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake)

# The slow tests (ctest label `slow`, tests/CMakeLists.txt) run in the native
# stage only, not again under ASan and qemu.
test-native: native
	cd $(BUILD)/native && $(CTEST) -j $(JOBS) --output-on-failure

test-asan: asan
	cd $(BUILD)/asan && $(CTEST) -LE slow -j $(JOBS) --output-on-failure

test-i386: i386
	cd $(BUILD)/i386 && $(CTEST) -LE slow -j $(JOBS) --output-on-failure

test-wine:
	$(DEPS)"$(WINE_PACKAGES)"
	@$(MAKE) --no-print-directory win64
	mkdir -p $(WINEPREFIX)
	@# Wine maps file names through the locale's character set: the tests of
	@# names in any script need a UTF-8 locale, which C.UTF-8 (in every glibc
	@# of Debian 12) gives whatever the login set, or did not set.
	@# The prefix is made once, before the tests start wine side by side.
	@# Without 32-bit wine (Debian's wine32, an i386 package) wineboot cannot
	@# start the prefix's 32-bit rundll32 and says so in one line ("failed to
	@# open ...syswow64\\rundll32.exe: c0000135"); the tests run 64-bit
	@# programs only, so that line is left out of what it prints.
	@LC_ALL=C.UTF-8 wineboot --init >$(BUILD)/wineboot.log 2>&1; status=$$?; \
	  grep -v 'syswow64.*rundll32\.exe.*c0000135' $(BUILD)/wineboot.log; \
	  wineserver --wait; exit $$status
	cd $(BUILD)/win64 && LC_ALL=C.UTF-8 $(CTEST) -j $(JOBS) --output-on-failure

# The 32-bit Windows program, in the release build that `make package` zips
# (no tests), is built and its PE header and resources checked; nothing here
# runs 32-bit Windows code.
test-win32:
	$(DEPS)"$(WIN32_PROGRAM_PACKAGES)"
	cmake -S . -B $(BUILD)/package-win32 -DCMAKE_BUILD_TYPE=Release $(CCACHE_LAUNCHER) $(WINDOWS_RELEASE_OPTIONS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake >/dev/null
	cmake --build $(BUILD)/package-win32 -j $(JOBS) --target quorvel
	cmake -DPROGRAM=$(BUILD)/package-win32/Quorvel.exe -P tests/tools/check_large_address_aware.cmake
	@echo "$(BUILD)/package-win32/Quorvel.exe is large-address-aware"
	python3 tests/tools/check_resources.py $(BUILD)/package-win32/Quorvel.exe CMakeLists.txt

# make check: the quick gate to run before a commit. The unit suites only,
# in the native and the sanitized (ASan + UBSan) builds with warnings as
# errors, then the worker tests under ThreadSanitizer. It builds the test
# program and what it starts, nothing else, and leaves out what make test
# adds: the suites that drive the program through Python, Pillow,
# ImageMagick, Xvfb and tumbler (interop, desktop, thumbnailer), the 32-bit
# and Windows builds, the fuzz targets and the packages.
check:
	$(DEPS)"$(CHECK_PACKAGES)"
	cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CCACHE_LAUNCHER) $(NATIVE_BUILD_OPTIONS) >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS) --target quorvel_tests
	cd $(BUILD)/native && $(CTEST) -j $(JOBS) --output-on-failure -R '^unit_' -LE slow
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug $(CCACHE_LAUNCHER) $(ASAN_BUILD_OPTIONS) >/dev/null
	cmake --build $(BUILD)/asan -j $(JOBS) --target quorvel_tests
	cd $(BUILD)/asan && $(CTEST) -j $(JOBS) --output-on-failure -R '^unit_' -LE slow
	@$(MAKE) --no-print-directory test-tsan

# The ThreadSanitizer build runs the tests of what threads share; which
# those are, tests/CMakeLists.txt says (QUORVEL_TSAN).
tsan:
	$(DEPS)"$(CHECK_PACKAGES)"
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CCACHE_LAUNCHER) $(TSAN_BUILD_OPTIONS) >/dev/null
	cmake --build $(BUILD)/tsan -j $(JOBS) --target quorvel_tests

test-tsan: tsan
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(CTEST) -j $(JOBS) --output-on-failure -R '^unit_' -LE slow

# make lint: clang-tidy (.clang-tidy) over every source file, from the
# compile_commands.json of a build folder of its own, configured only (the
# test builds compile files in batches, which clang-tidy cannot take),
# then clang-format's check (.clang-format), which lists the files it
# would change. make format formats them in place.
CLANG_FORMAT ?= clang-format
RUN_CLANG_TIDY ?= run-clang-tidy
FORMATTED = $(shell git -c safe.directory=$(CURDIR) ls-files '*.cc' '*.h')

lint:
	$(DEPS)"$(LINT_PACKAGES)"
	cmake -S . -B $(BUILD)/lint -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON -DQUORVEL_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@status=0; \
	echo "clang-tidy over $(BUILD)/lint/compile_commands.json"; \
	/usr/bin/python3 tools/lint_compile_commands.py $(BUILD)/lint $(BUILD)/lint/tidy || exit 1; \
	$(RUN_CLANG_TIDY) -p $(BUILD)/lint/tidy -j $(JOBS) -quiet \
	  -extra-arg=-include$(CURDIR)/fuzz/compat/source_location.h '^$(CURDIR)/(app|lib|platform|til|tests)/' \
	  >$(BUILD)/lint/clang-tidy.colored 2>&1 || status=1; \
	sed 's/\x1b\[[0-9;]*m//g' $(BUILD)/lint/clang-tidy.colored >$(BUILD)/lint/clang-tidy.log; \
	grep -E '^/.*: (warning|error):' $(BUILD)/lint/clang-tidy.log | sort -u; \
	[ $$status = 0 ] && echo "clang-tidy: no warnings" || echo "clang-tidy: warnings (all of its output: $(BUILD)/lint/clang-tidy.log)"; \
	unformatted=$$($(CLANG_FORMAT) --style=file --dry-run $(FORMATTED) 2>&1 \
	  | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u); \
	if [ -n "$$unformatted" ]; then \
	  echo "clang-format would change $$(echo $$unformatted | wc -w) of $(words $(FORMATTED)) files (make format formats them):"; \
	  for f in $$unformatted; do echo "  $$f"; done; status=1; \
	else echo "clang-format: all $(words $(FORMATTED)) files formatted"; fi; \
	exit $$status

format:
	$(DEPS)"$(LINT_PACKAGES)"
	$(if $(FORMATTED),,$(error git lists no C++ files here))
	@$(CLANG_FORMAT) --style=file -i $(FORMATTED)
	@echo "Formatted the $(words $(FORMATTED)) C++ files of the tree"

# make test: every stage in turn (the first failure stops it), then the time
# each took. The packages of all stages go in first, in one install.
TEST_STAGES = test-native test-asan test-tsan test-i386 test-wine test-win32 fuzz-ci test-package

test:
	$(DEPS)"$(TEST_PACKAGES)"
	@times=""; status=0; all_start=$$(date +%s); \
	for stage in $(TEST_STAGES); do \
	  if [ $$status = 0 ]; then \
	    echo "=== make $$stage"; start=$$(date +%s); \
	    $(MAKE) --no-print-directory $$stage || status=$$?; \
	    times="$$times $$stage:$$(( $$(date +%s) - start )):$$status"; \
	  else \
	    times="$$times $$stage:-:-"; \
	  fi; \
	done; \
	echo; echo "make test, stage by stage:"; \
	for entry in $$times; do \
	  name=$${entry%%:*}; rest=$${entry#*:}; seconds=$${rest%%:*}; result=$${rest#*:}; \
	  if [ "$$result" = - ]; then printf '  %-13s  not run\n' $$name; \
	  else printf '  %-13s %3d min %02d s  %s\n' $$name $$((seconds / 60)) $$((seconds % 60)) \
	         "$$([ $$result = 0 ] && echo passed || echo FAILED)"; fi; \
	done; \
	total=$$(( $$(date +%s) - all_start )); \
	printf '  %-13s %3d min %02d s\n' total $$((total / 60)) $$((total % 60)); \
	exit $$status

# make package: $(BUILD)/packages/quorvel_<version>_amd64.deb,
# Quorvel-<version>-win32.zip, the setup program
# Quorvel-<version>-win32-setup.exe, the installer
# Quorvel-<version>-win32.msi and, for 64-bit Windows (whose Explorer loads
# only a 64-bit thumbnail handler), Quorvel-<version>-win64-setup.exe and
# Quorvel-<version>-win64.msi, from
# release builds of their own without the
# tests.
PACKAGES_OUT = $(BUILD)/packages
# strip stamps a Windows program with the time it runs, unless this is set:
# the zip and the installers get the same Quorvel.exe, byte for byte, dated
# by the last commit.
package: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || date +%s)

package:
	$(DEPS)"$(PACKAGE_PACKAGES)"
	$(call configure_and_build,package-linux,Release,-DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF)
	$(call configure_and_build,package-win32,Release,$(WINDOWS_RELEASE_OPTIONS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake)
	mkdir -p $(PACKAGES_OUT)
	cd $(BUILD)/package-linux && cpack -B $(CURDIR)/$(PACKAGES_OUT) >/dev/null
	cd $(BUILD)/package-win32 && cpack -B $(CURDIR)/$(PACKAGES_OUT) >/dev/null
	@# The installers' copy of the program is stripped again, as the zip's was.
	rm -rf $(BUILD)/package-win32/installer-files
	cmake --build $(BUILD)/package-win32 --target quorvel_msi quorvel_setup
	cp $(BUILD)/package-win32/Quorvel-*-win32.msi $(BUILD)/package-win32/Quorvel-*-win32-setup.exe \
	   $(PACKAGES_OUT)/
	cmake -S . -B $(BUILD)/package-win64 -DCMAKE_BUILD_TYPE=Release $(CCACHE_LAUNCHER) $(WINDOWS_RELEASE_OPTIONS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake >/dev/null
	rm -rf $(BUILD)/package-win64/installer-files
	cmake --build $(BUILD)/package-win64 -j $(JOBS) --target quorvel_msi quorvel_setup
	cp $(BUILD)/package-win64/Quorvel-*-win64.msi $(BUILD)/package-win64/Quorvel-*-win64-setup.exe \
	   $(PACKAGES_OUT)/
	rm -rf $(PACKAGES_OUT)/_CPack_Packages
	@ls -l $(PACKAGES_OUT)

# make test-package: installs the Debian package into a scratch root, runs
# the installed program and its manual page, runs lintian, checks the zip,
# the setup program and the installer.
test-package: package
	$(DEPS)"$(PACKAGE_TEST_PACKAGES)"
	/usr/bin/python3 tests/package/check_packages.py $(PACKAGES_OUT)

clean:
	rm -rf $(BUILD)

# make bench: times the program against a minimal writer and Pillow, counts
# its system calls and runs the micro benchmarks (bench/run; BENCHMARKS.md).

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
	@# A native build that make native or make check made keeps its tests
	@# (the demo builds only the program); a new one is made without them,
	@# so that the demo needs no GoogleTest.
	cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard $(BUILD)/native/CMakeCache.txt),,-DQUORVEL_TESTS=OFF) >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS) --target quorvel
	rm -rf $(DEMO) && mkdir -p $(DEMO)
	cp sample/bounce.til $(DEMO)/
	cd $(DEMO) && ../native/quorvel bounce.til
	cd $(DEMO) && ../native/quorvel . preview
	cd $(DEMO) && ../native/quorvel --gif bounce.til
	@echo
	@echo "Frames: $(CURDIR)/$(DEMO)/bounce.til.cadres/ ($$(ls $(DEMO)/bounce.til.cadres | wc -l) files, 0000.bmp to $$(ls $(DEMO)/bounce.til.cadres | sort | tail -n 1))"
	@echo "Preview: $(CURDIR)/$(DEMO)/preview/bounce.til.bmp"
	@echo "Animation: $(CURDIR)/$(DEMO)/bounce.til.gif"

# make fuzz-ci: builds the libFuzzer targets of fuzz/ with clang (ASan +
# UBSan), replays each target's corpus and regressions, then fuzzes it for
# FUZZ_SECONDS; any finding fails. make fuzz is the same with a longer run
# (FUZZ_LONG_SECONDS a target).
FUZZ_SECONDS ?= 12
FUZZ_LONG_SECONDS ?= 300

.PHONY: fuzz-ci fuzz fuzz-build
fuzz-build:
	$(DEPS)"$(FUZZ_PACKAGES)"
	cmake -S fuzz -B $(BUILD)/clang -DCMAKE_CXX_COMPILER=clang++ $(CCACHE_LAUNCHER) >/dev/null
	cmake --build $(BUILD)/clang -j $(JOBS)

fuzz-ci: fuzz-build
	fuzz/run.sh $(BUILD)/clang $(FUZZ_SECONDS)

fuzz: fuzz-build
	fuzz/run.sh $(BUILD)/clang $(FUZZ_LONG_SECONDS)
