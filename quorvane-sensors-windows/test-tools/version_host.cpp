// An executable that exists only to carry a version resource for the description tests.
int main() { return 0; }
