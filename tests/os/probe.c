/* A tiny library loaded by its Windows name in the tests. */
int ZorProbeAnswer(void) { return 42; }
