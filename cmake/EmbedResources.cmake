# Writes BinaryData.h and BinaryData.cpp: the resource files as byte arrays in
# the namespace MorvintData, each followed by one zero byte, with lookups by
# resource name. Run in script mode:
#   cmake -DOUT_DIR=... -DNAMESPACE=... -DFILES="a;b;..." -P EmbedResources.cmake

set(header "// Generated from resources/ at build time; do not edit.\n#pragma once\n\nnamespace ${NAMESPACE}\n{\n")
set(source "// Generated from resources/ at build time; do not edit.\n#include \"BinaryData.h\"\n\nnamespace ${NAMESPACE}\n{\n")
set(names "")
set(originals "")
set(cases "")

foreach(path IN LISTS FILES)
    get_filename_component(file_name "${path}" NAME)
    string(REPLACE "-" "" id "${file_name}")
    string(MAKE_C_IDENTIFIER "${id}" id)
    file(SIZE "${path}" size)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

    string(APPEND header "    extern const char* ${id};\n    const int ${id}Size = ${size};\n\n")
    string(APPEND source "static const unsigned char data_${id}[] = {\n${bytes}0 };\nconst char* ${id} = (const char*) data_${id};\n\n")
    string(APPEND names "    \"${id}\",\n")
    string(APPEND originals "    \"${file_name}\",\n")
    string(APPEND cases "        case hashOf (\"${id}\"): numBytes = ${id}Size; return ${id};\n")
endforeach()

list(LENGTH FILES count)
string(APPEND header "    extern const int namedResourceListSize;\n    extern const char* namedResourceList[];\n    extern const char* originalFilenames[];\n\n")
string(APPEND header "    // The data of the named resource and its size, or null and 0.\n    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n")
string(APPEND header "    // The file a resource was made from, or null.\n    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n}\n")

string(APPEND source "const int namedResourceListSize = ${count};\n\nconst char* namedResourceList[] =\n{\n${names}};\n\nconst char* originalFilenames[] =\n{\n${originals}};\n\n")
string(APPEND source [=[
namespace
{
// h = h * 31 + c over the name's bytes read as signed chars, modulo 2^32.
constexpr unsigned int hashOf (const char* name)
{
    unsigned int hash = 0;
    while (*name != 0)
        hash = 31u * hash + (unsigned int) (int) (signed char) *name++;
    return hash;
}

bool same (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
        ++a, ++b;
    return *a == *b;
}
} // namespace

const char* getNamedResource (const char* resourceNameUTF8, int& numBytes)
{
    if (resourceNameUTF8 != nullptr && *resourceNameUTF8 != 0)
    {
        switch (hashOf (resourceNameUTF8))
        {
]=])
string(APPEND source "${cases}")
string(APPEND source [=[
            default: break;
        }
    }
    numBytes = 0;
    return nullptr;
}

const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)
{
    if (resourceNameUTF8 == nullptr)
        return nullptr;
    for (int i = 0; i < namedResourceListSize; ++i)
        if (same (namedResourceList[i], resourceNameUTF8))
            return originalFilenames[i];
    return nullptr;
}
}
]=])

file(WRITE "${OUT_DIR}/BinaryData.h.tmp" "${header}")
file(WRITE "${OUT_DIR}/BinaryData.cpp.tmp" "${source}")
file(COPY_FILE "${OUT_DIR}/BinaryData.h.tmp" "${OUT_DIR}/BinaryData.h" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUT_DIR}/BinaryData.cpp.tmp" "${OUT_DIR}/BinaryData.cpp" ONLY_IF_DIFFERENT)
