// A "new version" of the program that ends at once with status 3, for the update test under
// Wine: the watchdog must put the previous version back.
int main() { return 3; }
