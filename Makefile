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

# `make bench` builds and runs every benchmark. A benchmark program of the main build
# joins BENCH_PROGRAMS (so that it is built) and gets its run below, one `run_bench` line
# each. A program whose goal is missed (it exits non-zero) does not stop the others: the
# runs go on and the last lines name those that missed.
BENCH_PROGRAMS = ombrel ombrel_bare_webview_window ombrel_canvas_frame_bench ombrel_sidebar_fling_bench \
	ombrel_chat_open_bench ombrel_chat_stream_bench ombrel_chat_reply_bench ombrel_map_kill_bench \
	ombrel_lock_gap_bench ombrel_import_firefox_bench ombrel_import_build_bench ombrel_import_plan_bench \
	ombrel_clusterer_bench ombrel_share_file_bench ombrel_import_merge_bench ombrel_import_offline_bench \
	ombrel_share_refusal_bench ombrel_in_page_download_bench ombrel_canvas_rebuild_bench
BENCH_MISSED   = $(BUILD_DIR)/bench-missed.txt
ON_DISPLAY     = xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --
run_bench      = ( $(2) ) || echo "$(1)" >> $(BENCH_MISSED)

bench: deps $(BUILD_DIR)/build.ninja
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_BUILD_BENCH=ON -DOMBREL_BUILD_UI=OFF
	cmake --build build-bench -j $(JOBS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(BENCH_PROGRAMS)
	@rm -f $(BENCH_MISSED)
# The core benchmarks (Release, without the UI).
	$(call run_bench,ombrel_bench,./build-bench/bench/ombrel_bench)
# The sentence encoder again with OpenBLAS free to pick its kernel for this processor:
# the machines' OPENBLAS_CORETYPE / OPENBLAS_L2_SIZE (kept for tests and CI) force one.
# Each line names the kernel that ran.
	$(call run_bench,ombrel_bench MiniLM,env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \
		./build-bench/bench/ombrel_bench --benchmark_filter=MiniLM)
# Start-up, beside a bare window holding one web view.
	$(call run_bench,startup_bench.py,$(ON_DISPLAY) python3 bench/startup_bench.py \
		--program $(BUILD_DIR)/ombrel --floor $(BUILD_DIR)/bench/startup/ombrel_bare_webview_window \
		--bench build-bench/bench/ombrel_bench)
# The canvas's frames, under the renderer the program picks for the display (Cairo
# under Xvfb, which has no hardware GL), then under GL, which draws where there is.
	$(call run_bench,ombrel_canvas_frame_bench,$(ON_DISPLAY) $(BUILD_DIR)/bench/canvas/ombrel_canvas_frame_bench)
	$(call run_bench,ombrel_canvas_frame_bench (GL),GSK_RENDERER=gl $(ON_DISPLAY) \
		$(BUILD_DIR)/bench/canvas/ombrel_canvas_frame_bench)
# The canvas state's topics after a change of one topic of the 100,000-page map.
	$(call run_bench,ombrel_canvas_rebuild_bench,$(BUILD_DIR)/bench/canvas/ombrel_canvas_rebuild_bench)
# The sidebar's list flung through 100,000 pages, frame by frame.
	$(call run_bench,ombrel_sidebar_fling_bench,$(ON_DISPLAY) $(BUILD_DIR)/bench/sidebar/ombrel_sidebar_fling_bench)
# The chat panel's first frame: a conversation of 500 messages, and the empty panel; then
# the same conversation opened from the store, its main-loop turns timed.
	$(call run_bench,ombrel_chat_open_bench,$(ON_DISPLAY) $(BUILD_DIR)/bench/chat/ombrel_chat_open_bench)
# A 20 KB agent reply streamed into its message view at 50 pieces a second, frame by frame.
	$(call run_bench,ombrel_chat_stream_bench,$(ON_DISPLAY) $(BUILD_DIR)/bench/chat/ombrel_chat_stream_bench)
# Agent replies through the whole path (panel, runtime and store, streaming backend, the
# provider's stand-in): 20 KB at 2,000 characters a second, and 5 MB as fast as it comes.
	$(call run_bench,ombrel_chat_reply_bench,$(ON_DISPLAY) $(BUILD_DIR)/bench/chat/ombrel_chat_reply_bench)
# A 50 MB file a page makes (a blob, a data link) downloaded: the main loop's turns meanwhile.
	$(call run_bench,ombrel_in_page_download_bench,$(ON_DISPLAY) $(BUILD_DIR)/bench/downloads/ombrel_in_page_download_bench)
# A day of browsing: 100 sites on 100 loopback hosts, memory and web processes.
	$(call run_bench,memory_bench.py,$(ON_DISPLAY) python3 bench/memory_bench.py \
		--program $(BUILD_DIR)/ombrel --floor $(BUILD_DIR)/bench/startup/ombrel_bare_webview_window)
# The first minute of the 100,000-page profile: 40 sites then, against the same 40 once the
# start-up work is done; and the browser's growth per load over 300 loads across 30 sites.
	$(call run_bench,memory_growth_bench.py,$(ON_DISPLAY) python3 bench/memory_growth_bench.py \
		--program $(BUILD_DIR)/ombrel --floor $(BUILD_DIR)/bench/startup/ombrel_bare_webview_window \
		--bench build-bench/bench/ombrel_bench)
# The log a page writes navigating itself to 60 KB paths, 100 times.
	$(call run_bench,log_volume_bench.py,$(ON_DISPLAY) python3 bench/log_volume_bench.py --program $(BUILD_DIR)/ombrel)
# Pages a process killed with SIGKILL while filing loses, at three filing rates.
	$(call run_bench,ombrel_map_kill_bench,missed=0; for interval in 100 250 600; do \
		$(BUILD_DIR)/bench/kill/ombrel_map_kill_bench 33 $$interval || missed=1; done; exit $$missed)
# The main loop's turns while another program holds the map's file locked.
	$(call run_bench,ombrel_lock_gap_bench,$(BUILD_DIR)/bench/lock/ombrel_lock_gap_bench)
# Import: a large Firefox profile read, a new map of 10,000 links built, an import's
# deterministic road and its clustering of 2,000 pages.
	$(call run_bench,ombrel_import_firefox_bench,$(BUILD_DIR)/bench/import/ombrel_import_firefox_bench)
	$(call run_bench,ombrel_import_build_bench,$(BUILD_DIR)/bench/import/ombrel_import_build_bench)
	$(call run_bench,ombrel_import_plan_bench,$(BUILD_DIR)/bench/import/ombrel_import_plan_bench)
	$(call run_bench,ombrel_clusterer_bench,$(BUILD_DIR)/bench/import/ombrel_clusterer_bench)
# A share file of the 100,000-page map written and read back.
	$(call run_bench,ombrel_share_file_bench,$(BUILD_DIR)/bench/sharing/ombrel_share_file_bench)
# Importing from other browsers: 1,000 bookmarks merged into the 100,000-page map, and
# 100,000 bookmarks with no network (in a network namespace of its own where one can be
# made); share files that must be refused, with the memory each raises.
	$(call run_bench,ombrel_import_merge_bench,$(BUILD_DIR)/bench/import/ombrel_import_merge_bench)
	$(call run_bench,ombrel_import_offline_bench,if unshare -rn true 2>/dev/null; then \
		unshare -rn $(BUILD_DIR)/bench/import/ombrel_import_offline_bench; \
		else $(BUILD_DIR)/bench/import/ombrel_import_offline_bench; fi)
	$(call run_bench,ombrel_share_refusal_bench,$(BUILD_DIR)/bench/sharing/ombrel_share_refusal_bench)
# The same merge from outside: the real program on the 100,000-page map, driven by the
# keyboard, its main-loop turns and resident memory beside the idle window's.
	$(call run_bench,import_program_bench.py,$(ON_DISPLAY) python3 bench/import_program_bench.py \
		--program $(BUILD_DIR)/ombrel --bench build-bench/bench/ombrel_bench)
	@if [ -s $(BENCH_MISSED) ]; then echo "Benchmarks that missed their goal or failed:"; \
		sed 's/^/  /' $(BENCH_MISSED); exit 1; fi
	@echo "Every benchmark met its goal."

clean:
	rm -rf $(BUILD_DIR) $(SAN_BUILD_DIR) build-bench
