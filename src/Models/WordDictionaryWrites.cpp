#include "WordDictionaryWrites.h"

WordDictionaryWrites *WordDictionaryWrites::instance()
{
    // never destroyed: the writer thread may still tell of a write while the process ends
    static WordDictionaryWrites *const writes = new WordDictionaryWrites;
    return writes;
}
