# Thin wrappers; CMake builds the core and the page, scripts/bootstrap installs what is missing.
BUILD ?= build
SANITIZED ?= build-sanitized
XVFB := xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp"

.PHONY: all bootstrap build run check test test-native test-sanitized test-ui test-e2e test-package package bench clean cloud cloud-account test-cloud cloud-service-build

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEST_WERROR=ON >/dev/null
	@cmake --build $(BUILD)

run:
	@if [ -z "$$DISPLAY" ]; then echo "make run: no display (DISPLAY is not set); start it from a graphical X11 or XWayland session" >&2; exit 1; fi
	@$(MAKE) --no-print-directory build
	./$(BUILD)/zest

# Layout, lint, types and layering; clang-tidy reads the build's compile commands.
check: build
	@scripts/check $(BUILD)

test: build
	@$(MAKE) --no-print-directory check test-native test-sanitized test-ui test-e2e test-cloud test-package

test-native: cloud-service-build
	cd $(BUILD) && ctest --output-on-failure

# The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer (no page needed).
# Unoptimized: it compiles in far less time, and the sanitizers see the code as written.
test-sanitized: bootstrap cloud-service-build
	@cmake -S . -B $(SANITIZED) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEST_SANITIZE=ON -DZEST_BUILD_UI=OFF >/dev/null
	@cmake --build $(SANITIZED) --target zest_tests zest_host_tests zest_keyring_tests zest_cloud_service_tests
	cd $(SANITIZED) && ctest --output-on-failure

test-ui:
	cd ui && npx vitest run

# The pad against the real reference service, with a keyring of its own on a private bus.
test-e2e: cloud-service-build
	cd ui && ZEST_BINARY=$(CURDIR)/$(BUILD)/zest $(XVFB) dbus-run-session -- ../scripts/with-test-keyring \
		node --test --test-concurrency=1 e2e/

# The Debian package of this build (build/zest_<version>_<arch>.deb); the build settings above
# decide which service it talks to.
package: build
	@cmake --build $(BUILD) --target zest_icons zest_docs
	@cd $(BUILD) && cpack -G DEB

# Builds the package, lints it, and installs and removes it in a throwaway root.
test-package: build
	@scripts/test-package $(BUILD)

# The reference Zest Cloud service on 127.0.0.1 (PORT, default 8787; data in CLOUD_DATA, default
# ~/.local/share/zest-cloud), and a new account on it, whose Zest ID and API key are printed once.
cloud: cloud-service-build
	cd cloud-service && CLOUD_DATA="$(if $(CLOUD_DATA),$(abspath $(CLOUD_DATA)))" node dist/src/server.js

cloud-account: cloud-service-build
	@if [ -z "$(NAME)" ]; then echo "make cloud-account: give the user name, e.g. NAME=alice" >&2; exit 1; fi
	@cd cloud-service && CLOUD_DATA="$(if $(CLOUD_DATA),$(abspath $(CLOUD_DATA)))" node dist/src/admin.js create-account --name "$(NAME)"

test-cloud: bootstrap
	cd cloud-service && npm test

# The service's dist/, which the native and end-to-end tests start.
cloud-service-build: bootstrap
	@cd cloud-service && npm run --silent build

bench: build
	@BUILD=$(BUILD) bench/run

clean:
	rm -rf $(BUILD) $(SANITIZED) ui/dist
