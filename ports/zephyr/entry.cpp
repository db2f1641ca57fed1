// ports/zephyr/entry.cpp: the RTOS calls main() on its main thread once the
// kernel is up; the firmware's run sequence takes it from there.
int tavelo_main();

int main() { return tavelo_main(); }
