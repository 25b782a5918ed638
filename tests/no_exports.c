/* A library that is not a filter: it has none of the four exports. */
int torvane_not_a_filter(void) { return 0; }
