# The two commands: `make run` boots the firmware in the board simulator on the
# default drive image with the console on this terminal; `make test` builds the
# release and sanitizer builds and runs every test. Both install what is
# missing first.
BUILD := build
SANBUILD := build-san
JOBS ?= $(shell nproc)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test setup build build-san clean

setup:
	@sh tools/setup.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

$(SANBUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(SANBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTAVELO_SANITIZE=ON

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-san: setup $(SANBUILD)/CMakeCache.txt
	cmake --build $(SANBUILD) -j $(JOBS)

run: build
	./$(BUILD)/tavelo-sim

test: build build-san
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	ctest --test-dir $(SANBUILD) -j $(JOBS) --output-on-failure

clean:
	rm -rf $(BUILD) $(SANBUILD)
