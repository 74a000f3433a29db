# Ombrel: `make run` builds and starts the browser; `make test` builds and runs every test.
# Both install any missing Debian packages first (scripts/setup-deps.sh).

BUILD_DIR      ?= build
SAN_BUILD_DIR  ?= build-sanitize
JOBS           ?= $(shell nproc)
CMAKE_FLAGS    ?=

.PHONY: all deps build run test test-core test-gui test-sanitize bench clean

all: build

deps:
	@./scripts/setup-deps.sh

# The main build compiles with Clang and its precompiled headers: about three quarters
# of GCC's processor time (HACKING.md, "The build"). `make MAIN_CXX=g++ MAIN_CC=gcc
# BUILD_DIR=build-gcc` builds with GCC 12, which must keep building everything too.
MAIN_CXX       ?= clang++
MAIN_CC        ?= clang

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(MAIN_CXX) -DCMAKE_C_COMPILER=$(MAIN_CC) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/ombrel $(URL)

# Every test, in one build compiled under ASan/UBSan: the suite that needs a display
# (each test suite under an Xvfb, a D-Bus session and a home of its own) and the
# display-free suite, which is built and run at low priority beside it
# (scripts/run-all-tests.sh). A sanitizer build configured before it held the front end
# is configured again with it.
test: deps $(SAN_BUILD_DIR)/build.ninja
	@grep -q '^OMBREL_BUILD_UI:BOOL=ON$$' $(SAN_BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(SAN_BUILD_DIR) -DOMBREL_BUILD_UI=ON
	./scripts/run-all-tests.sh $(SAN_BUILD_DIR) $(JOBS)

test-core: build
	cd $(BUILD_DIR) && ctest -L core -LE single -j $(JOBS) --output-on-failure

test-gui: build
	cd $(BUILD_DIR) && ctest -L '^gui-suite$$' -j 2 --output-on-failure

# The sanitizer build compiles with Clang: GCC's undefined-behaviour instrumentation costs
# as much again as the rest of a file's compile (HACKING.md).
SAN_CXX        ?= clang++
SAN_CC         ?= clang

$(SAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=ON -DOMBREL_BUILD_UI=ON \
	  -DCMAKE_CXX_COMPILER=$(SAN_CXX) -DCMAKE_C_COMPILER=$(SAN_CC) $(CMAKE_FLAGS)

# The display-free suite alone, under the sanitizers.
test-sanitize: deps $(SAN_BUILD_DIR)/build.ninja
	cmake --build $(SAN_BUILD_DIR) -j $(JOBS) --target ombrel_tests
	cd $(SAN_BUILD_DIR)/tests && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest -L core -LE single -j $(JOBS) --output-on-failure

bench: deps $(BUILD_DIR)/build.ninja
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_BUILD_BENCH=ON -DOMBREL_BUILD_UI=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/ombrel_bench
# The sentence encoder again with OpenBLAS free to pick its kernel for this processor:
# the machines' OPENBLAS_CORETYPE / OPENBLAS_L2_SIZE (kept for tests and CI) force one.
# Each line names the kernel that ran.
	env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE ./build-bench/bench/ombrel_bench --benchmark_filter=MiniLM
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ombrel ombrel_bare_webview_window ombrel_canvas_frame_bench ombrel_sidebar_fling_bench ombrel_chat_open_bench \
		ombrel_map_kill_bench ombrel_chat_stream_bench ombrel_chat_reply_bench
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- python3 bench/startup_bench.py \
		--program $(BUILD_DIR)/ombrel --floor $(BUILD_DIR)/bench/startup/ombrel_bare_webview_window \
		--bench build-bench/bench/ombrel_bench
# The canvas's frames, under the renderer the program picks for the display (Cairo
# under Xvfb, which has no hardware GL), then under GL, which draws where there is.
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
		$(BUILD_DIR)/bench/canvas/ombrel_canvas_frame_bench
	GSK_RENDERER=gl xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
		$(BUILD_DIR)/bench/canvas/ombrel_canvas_frame_bench
# The sidebar's list flung through 100,000 pages, frame by frame.
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
		$(BUILD_DIR)/bench/sidebar/ombrel_sidebar_fling_bench
# The chat panel's first frame: a conversation of 500 messages, and the empty panel; then
# the same conversation opened from the store, its main-loop turns timed.
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
		$(BUILD_DIR)/bench/chat/ombrel_chat_open_bench
# A 20 KB agent reply streamed into its message view at 50 pieces a second, frame by frame.
	-xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
		$(BUILD_DIR)/bench/chat/ombrel_chat_stream_bench
# Agent replies through the whole path (panel, runtime and store, streaming backend, the
# provider's stand-in): 20 KB at 2,000 characters a second, and 5 MB as fast as it comes.
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
		$(BUILD_DIR)/bench/chat/ombrel_chat_reply_bench
# A day of browsing: 100 sites on 100 loopback hosts, memory and web processes.
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- python3 bench/memory_bench.py \
		--program $(BUILD_DIR)/ombrel --floor $(BUILD_DIR)/bench/startup/ombrel_bare_webview_window
# Pages a process killed with SIGKILL while filing loses, at three filing rates.
	for interval in 100 250 600; do $(BUILD_DIR)/bench/kill/ombrel_map_kill_bench 33 $$interval; done

clean:
	rm -rf $(BUILD_DIR) $(SAN_BUILD_DIR) build-bench
