#include <cstdio>
int main() { std::puts("mca-sim: not built yet"); return 0; }
