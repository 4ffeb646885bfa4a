# Thin wrapper around CMake.  `make run` starts the program on a demo log,
# `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build programs demo run test bench fuzz stress kills clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vortan vortan-tool

# A new demo log with a few records, made once.
demo: programs
	@if [ ! -f demo/Q7k.DBF ]; then \
	  mkdir -p demo && $(BUILD)/vortan-tool init demo && \
	  sh tools/demo_records.sh $(CURDIR)/$(BUILD)/vortan-tool demo; fi

run: demo
	cd demo && env -u NETDRIVE ../$(BUILD)/vortan $(ARGS)

# The packages first: a fresh machine would otherwise fail in the middle.
test:
	@bash .ci/setup
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The commands as processes on a generated log beside their floors (the
# figures to quote), in the build `make` gives; then the in-process
# micro-benchmarks that find hot spots.  BENCH_ROUNDS rounds, interleaved.
BENCH_ROUNDS ?= 5
# Records of the log on PostgreSQL (its own server, as the tests start one).
BENCH_PG_RECORDS ?= 100000
bench:
	@bash .ci/setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-bench -j $(JOBS) --target vortan_bench vortan-tool vortan_bench_log vortan_bench_floor vortan_bench_find
	python3 bench/commands.py build-bench --rounds $(BENCH_ROUNDS)
	python3 bench/pg_commands.py build-bench --rounds $(BENCH_ROUNDS) --records $(BENCH_PG_RECORDS)
	./build-bench/bench/vortan_bench

# Builds the libFuzzer targets with clang under ASan/UBSan and runs each for
# FUZZ_SECONDS; the corpora grow in build-fuzz/corpus.
FUZZ_SECONDS ?= 600
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVORTAN_FUZZ=ON -DVORTAN_SANITIZE=ON
	cmake --build build-fuzz -j $(JOBS) --target vortan_table_fuzz vortan_memo_fuzz vortan_entry_fuzz
	mkdir -p build-fuzz/corpus/table build-fuzz/corpus/memo build-fuzz/corpus/entry
	@# An empty corpus starts from a new log (a window-settings byte, or two
	@# memo-limit bytes, before the file).
	-@if [ -z "$$(ls build-fuzz/corpus/table)" ] && cmake --build build-fuzz -j $(JOBS) --target vortan-tool >/dev/null; then \
	  rm -rf build-fuzz/seed && mkdir -p build-fuzz/seed && ./build-fuzz/vortan-tool init build-fuzz/seed >/dev/null && \
	  { printf '\000'; cat build-fuzz/seed/Q7k.DBF; } > build-fuzz/corpus/table/new-log && \
	  { printf '\020\020'; cat build-fuzz/seed/Q7k.DBT; } > build-fuzz/corpus/memo/new-memo; fi
	./build-fuzz/fuzz/vortan_table_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/table
	./build-fuzz/fuzz/vortan_memo_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/memo
	./build-fuzz/fuzz/vortan_entry_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/entry

# Several processes appending to one log at once, with /N (must come out
# whole) and without it (reports what the unguarded run lost).
STRESS_ARGS ?= --procs 16 --records 2000
stress: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vortan_stress_driver
	$(BUILD)/tests/vortan_stress_driver --network $(STRESS_ARGS)
	$(BUILD)/tests/vortan_stress_driver $(STRESS_ARGS)

# Every writing command killed (SIGKILL, by strace) at each of its writes,
# syncs, renames and removals in turn, each kill followed by the recovery
# check: the log sound, each change whole or absent, and undo taking back
# the newest change that reached the log.  An import into a log on a
# server killed at each send: the log holds whole batches of its input.
# Every writing command on a server log killed at each send, checked as
# the files are.
kills: programs
	@bash .ci/setup
	python3 tests/kills/kill_loops.py $(BUILD)/vortan-tool
	python3 tests/kills/pg_import_kills.py $(BUILD)/vortan-tool
	python3 tests/kills/pg_kill_loops.py $(BUILD)/vortan-tool

clean:
	rm -rf $(BUILD)
