// Assembler and disassembler of compiled campaign scripts.
//
// Source text, one statement per line (";" starts a comment):
//   .base functions=F globals=G externals=E   indices of a campaign part start behind the common part
//   .nolimits                                 writes counts over the tables' limits (test data)
//   extern NAME                               an external-function name
//   global NAME VALUE                         a global with its initial value
//   function NAME [args=A] [locals=L]         a function; its body runs to "end"
//   LABEL:                                    a jump target inside the function
//   MNEMONIC[.SIZE] [OPERAND]                 an instruction; SIZE 0, 1, 2 or 4 forces the operand size
// Mnemonics are the opcode names in lower case without "OP_" (push_const may be written push).
// Operands: numbers (32-bit words may be written unsigned); a function's name for push_const;
// a global's name; a function's name for call_function; a command's name or
// number for call_command (or call); a label for the jumps; a quoted string for push_string; bytes
// for skip_data. "op OPCODE SIZE OPERAND" writes any instruction byte, "byte B..." raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptAssembly {
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string error;   // "line N: ..." when not ok
};

ScriptAssembly assembleScript(const std::string& source);

// Source text that assembles to the same bytes. The bases name the common part's counts when the
// file is a campaign part. Returns false (with the reason) for a file that does not parse.
bool disassembleScript(const std::vector<uint8_t>& bytes, std::string& out, std::string& error,
                       int32_t functionBase = 0, int32_t globalBase = 0);
