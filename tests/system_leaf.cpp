// Links the system layer whole and alone (CMakeLists.txt): a call from it
// into another layer of the tool is an undefined symbol here.
int main() { return 0; }
