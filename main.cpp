// main.cpp: the run sequence (being written).
int tavelo_main() { return 0; }
