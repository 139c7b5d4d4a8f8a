# Thin wrapper over CMake: `make run` starts the tool, `make test` runs the suite,
# `make install` installs it, `make package` makes the Debian package. All
# install any missing system packages first (tools/install-deps.sh).

.PHONY: run test build deps install package asan tsan fuzz bench clean windows windows-build windows-dist windows-installer

CT_CMAKE_ARGS ?=
FUZZ_SECONDS ?= 15
PREFIX ?= /usr/local
DESTDIR ?=
# What `cmake --install` copies: the programs and the files made for them.
INSTALL_TARGETS = commissioning-tool controller-sim ct_install_data

deps:
	@bash tools/install-deps.sh

build: deps
	@cmake --preset default $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset default

run: deps
	@cmake --preset default $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset default --target commissioning-tool controller-sim
	@bash tools/run.sh

test: build
	@ctest --preset default

# The menu entry and its launcher name paths under PREFIX, so PREFIX is set at
# configure time; DESTDIR only moves the copy (for staging).
install: deps
	@cmake --preset default -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset default --target $(INSTALL_TARGETS)
	@DESTDIR="$(DESTDIR)" cmake --install build

# build/commissioning-tool_<version>_<arch>.deb, for /usr.
package:
	@bash tools/install-deps.sh --package
	@cmake --preset default -DCMAKE_INSTALL_PREFIX=/usr $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset default --target $(INSTALL_TARGETS)
	@cd build && cpack -G DEB

# Leaks that Qt's own allocations leave at exit are suppressed (tests/lsan.supp).
asan: deps
	@cmake --preset asan $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset asan
	@LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0" \
	  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ctest --preset asan

# Debian's Qt, GLib and X libraries are not instrumented; tests/tsan.supp says
# what of theirs is suppressed. QT_NO_GLIB gives Qt's own event dispatcher in
# place of GLib's, one blind spot fewer. die_after_fork=0: tests start the
# simulator with fork and exec, which ThreadSanitizer otherwise refuses.
tsan: deps
	@cmake --preset tsan $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset tsan
	@QT_NO_GLIB=1 TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --preset tsan

# Short libFuzzer runs of every target; FUZZ_SECONDS=600 for a longer one.
fuzz: deps
	@cmake --preset fuzz $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset fuzz
	@bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# Benchmarks: print figures, assert nothing, take about thirteen minutes.
BENCH_TARGETS = commissioning-tool controller-sim bench_bare_window bench_window_probe \
	bench_link_latency bench_log_soak bench_rotctld_latency bench_sky_refresh bench_window_close \
	bench_peak_scan
bench: deps
	@cmake --preset default $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset default --target $(BENCH_TARGETS)
	@bash bench/startup.sh
	@bash bench/idle_cpu.sh
	@build/bench/bench_link_latency
	@build/bench/bench_log_soak
	@build/bench/bench_rotctld_latency
	@build/bench/bench_sky_refresh
	@build/bench/bench_peak_scan
	@bash bench/sky_idle_cpu.sh

# Windows cross-build with MinGW-w64, tests under Wine. The tests that need a
# board on a port use the Linux simulator, so that is built first.
WINDOWS_BUILD ?= build-windows
windows-build: deps
	@bash tools/install-deps.sh --windows
	@cmake --preset default $(CT_CMAKE_ARGS) >/dev/null
	@cmake --build --preset default --target controller-sim
	@CT_HOST_CONTROLLER_SIM=$(CURDIR)/build/controller-sim bash tools/windows-build.sh $(WINDOWS_BUILD)

windows: windows-build
	@bash tools/windows-test.sh $(WINDOWS_BUILD)

# The Windows package (a folder and a zip in build-windows/dist/), then the zip
# unpacked and started under plain Wine as an operator would.
windows-dist: windows-build
	@bash tools/windows-dist.sh $(WINDOWS_BUILD)
	@bash tests/windows/dist_wine_test.sh $(WINDOWS_BUILD)/dist/commissioning-tool-*-windows-x64.zip build/controller-sim

# The Windows installer (build-windows/dist/…-windows-x64-setup.exe, NSIS) made
# from the package folder, then installed, started, installed again and
# uninstalled under Wine.
windows-installer: windows-build
	@bash tools/windows-dist.sh $(WINDOWS_BUILD)
	@bash tools/windows-installer.sh $(WINDOWS_BUILD)
	@bash tests/windows/installer_wine_test.sh $(WINDOWS_BUILD)/dist/commissioning-tool-*-windows-x64-setup.exe \
	  $(WINDOWS_BUILD)/dist/commissioning-tool-*-windows-x64 build/controller-sim

clean:
	@rm -rf build build-asan build-tsan build-fuzz build-windows
