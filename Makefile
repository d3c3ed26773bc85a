# Two commands set everything up on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, and opens the window
#   make test   installs what is missing, builds, and runs every test (also under ASan/UBSan)

BUILD      ?= build
ASAN_BUILD ?= build-asan
PACKAGE_BUILD ?= build-package
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# The project's own builds treat warnings as errors; a packager's build of the source does not.
STRICT     := -DTOVRIN_WERROR=ON

.PHONY: all deps configure build test test-plain test-asan run package bench fuzz format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(STRICT) $(CMAKE_ARGS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOVRIN_SANITIZE=ON $(STRICT) $(CMAKE_ARGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900

run: build
	scripts/run-window $(BUILD)/bin/tovrin

# The Debian package, built as a distribution builds it (Debian's hardening flags, no -Werror):
# $(BUILD)/tovrin_VERSION_ARCH.deb, the only package there.
package: deps
	DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	  CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=None -DTOVRIN_BUILD_BENCH=OFF \
	    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target tovrin tovrin-lines
	mkdir -p $(BUILD)
	rm -rf $(BUILD)/tovrin_*.deb $(BUILD)/_CPack_Packages
	cpack --config $(PACKAGE_BUILD)/CPackConfig.cmake -B $(abspath $(BUILD))
	rm -rf $(BUILD)/_CPack_Packages

bench: build
	bench/run-bench $(BUILD)

fuzz: deps
	scripts/fuzz long

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD)
