# Entry points for people: `make run` boots the firmware on the simulated board, `make test`
# builds the host and the target and runs every test. The CMake presets do the real work.
SECONDS ?= 90
LAPS ?= 1

.PHONY: all deps host target firmware flash run run-held run-image run-interactive demo bench bench-sim test test-asan fuzz math-sweep format format-check clean

all: host target

# Each job installs only what it needs (tools/install-deps.sh names the groups).
deps:
	@tools/install-deps.sh all

# Everything of a build (the tests too), or one of its programs.
host:
	@tools/install-deps.sh test
	@cmake --preset host >/dev/null
	@cmake --build --preset host

target:
	@tools/install-deps.sh test
	@cmake --preset target >/dev/null
	@cmake --build --preset target

HOST_PROGRAM = @tools/install-deps.sh build && cmake --preset host >/dev/null && \
	cmake --build --preset host --target

# The flash image: build/target/firmware.elf, .bin, .hex and .map.
firmware:
	@tools/install-deps.sh build
	@cmake --preset target >/dev/null
	@cmake --build --preset target --target firmware

# Programs the flash image into a real board through OpenOCD (program, verify, reset, exit), by
# default over SWD with a CMSIS-DAP probe. Another probe: make flash PROBE=interface/jlink.cfg
# (TRANSPORT= when its configuration selects its own, e.g. PROBE=interface/stlink.cfg
# TRANSPORT=hla_swd). DRY_RUN=1 prints the openocd command instead of running it, without building.
# A secured chip is unlocked with tools/flash.sh --mass-erase (it erases everything).
PROBE ?= interface/cmsis-dap.cfg
TRANSPORT ?= swd
flash: $(if $(DRY_RUN),,firmware)
	@tools/install-deps.sh flash
	@tools/flash.sh --probe '$(PROBE)' --transport '$(TRANSPORT)' \
		--image '$(CURDIR)/build/target/firmware.elf' $(if $(DRY_RUN),--dry-run)

# A lap of the default track: the car boots on the wire, the driver sets "run" and lets go; the
# summary on the terminal, the trace, the track, the panel's pictures and the plots in
# build/run/. More runner options through RUN_ARGS, e.g. make run RUN_ARGS="--push 8:0.05";
# ENGINE=image runs the flash image on the emulated core instead of the host build.
RUN_ARGS ?=
RUN_DIR := build/run
RUN_ENGINE := $(if $(filter image,$(ENGINE)),--image build/target/firmware.elf)
run: firmware
	@tools/install-deps.sh run
	$(HOST_PROGRAM) kea_sim
	@python3 tools/size_report.py build/target/firmware.elf
	@mkdir -p $(RUN_DIR)
	@./build/host/Sim/kea_sim $(RUN_ENGINE) --world --laps $(LAPS) --seconds $(SECONDS) \
		--flash none --trace $(RUN_DIR)/trace.csv --wire-csv $(RUN_DIR)/wire.csv \
		--summary-json $(RUN_DIR)/summary.json --png-dir $(RUN_DIR) \
		--event "4500 png panel_run_set.png" --event "12000 png panel_driving.png" \
		--png $(RUN_DIR)/panel_end.png $(RUN_ARGS)
	@/usr/bin/python3 tools/plot_run.py --trace $(RUN_DIR)/trace.csv --wire $(RUN_DIR)/wire.csv \
		--summary $(RUN_DIR)/summary.json --out-dir $(RUN_DIR) --title "a lap of the default track"
	@echo "plots: $(RUN_DIR)/path.png $(RUN_DIR)/signals.png; panel: $(RUN_DIR)/panel_*.png"

# The stand-in world of the menu's scenario: the car held over the wire, moved by hand.
run-held:
	$(HOST_PROGRAM) kea_sim
	@./build/host/Sim/kea_sim --seconds 6 $(RUN_ARGS)

# The flash image itself on the emulated core, with the same outputs and summary.
run-image:
	@$(MAKE) --no-print-directory run ENGINE=image

# The car's menu on the terminal, driven from the keyboard until q; the gains saved in the
# menu stay in build/kea_sim_flash.bin for the next run.
run-interactive:
	$(HOST_PROGRAM) kea_sim
	@./build/host/Sim/kea_sim --interactive $(RUN_ARGS)

# A scripted tour of the menu demo on the simulated panel: every screen as text, the last one
# also as build/demo.png. Other keys: make demo DEMO_KEYS="ok down ok ..."; the keyboard:
# build/host/Sim/tavi_demo.
DEMO_KEYS ?= ok ok up ok down down ok down ok back down ok back down down ok none none
demo:
	$(HOST_PROGRAM) tavi_demo
	@./build/host/Sim/tavi_demo --keys "$(DEMO_KEYS)" --png build/demo.png

# Cycles per call of the control units and the float math, on the flash image on the emulated core.
bench: target
	$(HOST_PROGRAM) kea_bench
	@./build/host/Sim/emu/kea_bench build/target/emu_probe.elf

# The simulator's speed: virtual over wall time of whole runs on each engine (the default lap with
# the world, the held car, an idle firmware, the image under gdb), best of three, and the host
# lap's top five functions under perf (tools/bench_sim.py; run it on an otherwise idle machine).
bench-sim: host target
	@tools/install-deps.sh bench
	@python3 tools/bench_sim.py --profile

test: host target
	@ctest --preset host
	@ctest --preset target
	@$(MAKE) --no-print-directory fuzz FUZZ_RUNS=20000

# libFuzzer targets, built with clang++ (AddressSanitizer and UndefinedBehaviorSanitizer) outside
# the host build, each from the few sources it needs. `make fuzz` runs every target for FUZZ_RUNS
# inputs (-seed=1; an input running longer than FUZZ_TIMEOUT seconds is a hang) and prints per
# target the inputs tried and the time; any crash, hang, sanitizer finding or broken invariant
# fails it and shows the end of the target's log (build/fuzz/<name>.log, the input that did it
# in build/fuzz/artifacts/). Each target starts from its seeds in tests/fuzz/<name>_corpus, and
# from the tree's own files in <name>_SEED_FILES, copied into build/fuzz/<name>_corpus, where it
# also keeps what it finds; tests/fuzz/<name>.dict, when there, gives it the format's words.
#   nrf_msg   the radio message layer's reception, over a fake driver playing packet streams
#   track     the track loader, and the queries and the field of every track it accepts
#   scenario  the scenario parser
#   options   the runner's option parser (a command line's arguments separated by NUL bytes)
#   web       the dashboard's check of what a client sends, and its telemetry frame splitter
# A target is a name in FUZZ_TARGETS with <name>_SOURCES (its fuzz target first), <name>_HEADERS
# (what they include, for rebuilding) and <name>_INCLUDES.
FUZZ_TARGETS = nrf_msg track scenario options web

nrf_msg_SOURCES = tests/fuzz/nrf_msg_fuzz.cpp Board/src/NRF24L01_MSG.cpp
nrf_msg_HEADERS = Board/Inc/NRF24L01.h Board/Inc/NRF24L01_MSG.h Board/Inc/VAR.h
nrf_msg_INCLUDES = -IBoard/Inc -IChip/inc

track_SOURCES = tests/fuzz/track_fuzz.cpp Sim/world/track.cpp Sim/world/wire_field.cpp
track_HEADERS = Sim/world/track.h Sim/world/wire_field.h
track_INCLUDES = -ISim/world
track_SEED_FILES = $(wildcard Sim/world/tracks/*.track)

scenario_SOURCES = tests/fuzz/scenario_fuzz.cpp Sim/scenario/scenario_parse.cpp
scenario_HEADERS = Sim/scenario/scenario.h Sim/include/sim_car.h
scenario_INCLUDES = -ISim/scenario -ISim/include
scenario_SEED_FILES = $(wildcard Sim/scenario/*.scn tests/host/*.scn)

options_SOURCES = tests/fuzz/options_fuzz.cpp Sim/runner/options.cpp Sim/runner/vcd.cpp \
	Sim/scenario/scenario_parse.cpp
options_HEADERS = Sim/runner/options.h Sim/runner/vcd.h $(scenario_HEADERS) Sim/world/track.h
options_INCLUDES = -ISim/runner -ISim/world $(scenario_INCLUDES)

web_SOURCES = tests/fuzz/web_fuzz.cpp Sim/runner/web_protocol.cpp Sim/runner/global_text.cpp
web_HEADERS = Sim/runner/web_protocol.h Sim/runner/global_text.h Sim/host/firmware_symbols.h
web_INCLUDES = -ISim/runner -ISim/host

FUZZ_RUNS ?= 1000000
FUZZ_TIMEOUT ?= 10
FUZZ_CXX ?= clang++
FUZZ_FLAGS = -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
	-Wall -Wextra -Wpedantic -Wshadow -Wundef -Wdouble-promotion -Werror

define fuzz_target
build/fuzz/$(1)_fuzz: $$($(1)_SOURCES) $$($(1)_HEADERS)
	@mkdir -p build/fuzz
	@$$(FUZZ_CXX) $$(FUZZ_FLAGS) $$($(1)_INCLUDES) $$($(1)_SOURCES) -o $$@

fuzz-$(1): build/fuzz/$(1)_fuzz
	@mkdir -p build/fuzz/$(1)_corpus build/fuzz/artifacts
	@$$(if $$($(1)_SEED_FILES),cp $$($(1)_SEED_FILES) build/fuzz/$(1)_corpus/)
	@./build/fuzz/$(1)_fuzz -runs=$$(FUZZ_RUNS) -seed=1 -timeout=$$(FUZZ_TIMEOUT) \
		-print_final_stats=1 $$(if $$(wildcard tests/fuzz/$(1).dict),-dict=tests/fuzz/$(1).dict) \
		-artifact_prefix=build/fuzz/artifacts/$(1)- build/fuzz/$(1)_corpus tests/fuzz/$(1)_corpus \
		>build/fuzz/$(1).log 2>&1 || { tail -n 40 build/fuzz/$(1).log; exit 1; }
	@sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/$(1)_fuzz: tried \1 inputs in \2 s/p' \
		build/fuzz/$(1).log
endef
$(foreach target,$(FUZZ_TARGETS),$(eval $(call fuzz_target,$(target))))
.PHONY: $(addprefix fuzz-,$(FUZZ_TARGETS))

fuzz: fuzz-deps $(addprefix fuzz-,$(FUZZ_TARGETS))
fuzz-deps:
	@tools/install-deps.sh fuzz
$(addprefix build/fuzz/,$(addsuffix _fuzz,$(FUZZ_TARGETS))): | fuzz-deps

# The host tests again under AddressSanitizer and UndefinedBehaviorSanitizer (the emulator's
# tests among them run the target build's images).
test-asan: target
	@tools/install-deps.sh test
	@cmake --preset host-asan >/dev/null
	@cmake --build --preset host-asan
	@ctest --preset host-asan

# Every float through the float math against long double references (about 20-30 minutes on
# two cores); prints the worst error of each function.
math-sweep:
	@tools/install-deps.sh test
	$(HOST_PROGRAM) float_math_sweep
	@./build/host/tests/math_sweep/float_math_sweep

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build
