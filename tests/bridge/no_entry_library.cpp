// tests/bridge/no_entry_library.cpp
// A well-formed shared library that lacks the engine's command entry.
extern "C" __attribute__((visibility("default"))) int not_the_entry(int value)
{
    return value + 1;
}
