# tessivo's commands. `make run` and `make test` first set up a Debian 12 machine
# (packages, npm ci), so both work from a fresh clone.
#
#   make run       set up, build, start the editor
#   make test      set up, build, run every test
#   make build     build only: the program is build/tessivo
#   make serve     the page over loopback HTTP (PORT=n to choose the port)
#   make bench     start-up, memory and keystroke benchmarks
#   make fuzz-preview MINUTES=n   the live preview against the whole render, random edits, both engines
#   make install   install into PREFIX (default /usr/local)
#   make package   the Debian package: build/tessivo_<version>-1_<arch>.deb
#   make windows   cross-compile for Windows: build-win/tessivo.exe, a zip with its loader and an installer

BUILD ?= build
PREFIX ?= /usr/local
NPM_STAMP := node_modules/.package-lock.json

.PHONY: setup setup-test build run test serve bench fuzz-preview install package windows clean

setup:
	scripts/setup-debian.sh
	$(MAKE) $(NPM_STAMP)

setup-test:
	scripts/setup-debian.sh --test --windows
	$(MAKE) $(NPM_STAMP)

$(NPM_STAMP): package.json package-lock.json
	npm ci --no-audit --no-fund

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

build: $(NPM_STAMP) $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: setup build
	./$(BUILD)/tessivo

test: setup-test build package
	scripts/run-tests.sh $(BUILD)

serve: build
	./$(BUILD)/tessivo-serve

bench: setup-test build
	scripts/run-benchmarks.sh $(BUILD)

MINUTES ?= 10
fuzz-preview: setup-test build
	TESSIVO_BUILD=$(abspath $(BUILD)) node tests/fuzz/live-preview/run.mjs --minutes $(MINUTES)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	packaging/debian/build-deb.sh $(BUILD)

windows:
	scripts/setup-debian.sh --windows
	scripts/build-windows.sh build-win

clean:
	rm -rf $(BUILD) build-fuzz build-win
