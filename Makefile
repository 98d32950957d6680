# Entry points for people: `make run` boots the firmware on the simulated board, `make test`
# builds the host and the target and runs every test. The CMake presets do the real work.
SECONDS ?= 3

.PHONY: all deps host target firmware run run-image demo bench test test-asan math-sweep format format-check clean

all: host target

deps:
	@tools/install-deps.sh

host: deps
	@cmake --preset host >/dev/null
	@cmake --build --preset host

target: deps
	@cmake --preset target >/dev/null
	@cmake --build --preset target

# The flash image: build/target/firmware.elf, .bin, .hex and .map.
firmware: target

run: target host
	@python3 tools/size_report.py build/target/firmware.elf
	@./build/host/Sim/kea_sim --seconds $(SECONDS)

# The flash image itself on the emulated core, with a report on the run.
run-image: target host
	@./build/host/Sim/kea_sim --image build/target/firmware.elf --seconds $(SECONDS)

# A scripted tour of the menu demo on the simulated panel: every screen as text, the last one
# also as build/demo.png. Other keys: make demo DEMO_KEYS="ok down ok ..."; the keyboard:
# build/host/Sim/tavi_demo.
DEMO_KEYS ?= ok ok up ok down down ok down ok back down ok back down down ok none none
demo: host
	@./build/host/Sim/tavi_demo --keys "$(DEMO_KEYS)" --png build/demo.png

# Cycles per call of the control units and the float math, on the flash image on the emulated core.
bench: target host
	@./build/host/Sim/emu/kea_bench build/target/emu_probe.elf

test: host target
	@ctest --preset host
	@ctest --preset target

# The host tests again under AddressSanitizer and UndefinedBehaviorSanitizer (the emulator's
# tests among them run the target build's images).
test-asan: target
	@cmake --preset host-asan >/dev/null
	@cmake --build --preset host-asan
	@ctest --preset host-asan

# Every float through the float math against long double references (about 20-30 minutes on
# two cores); prints the worst error of each function.
math-sweep: host
	@./build/host/tests/math_sweep/float_math_sweep

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build
