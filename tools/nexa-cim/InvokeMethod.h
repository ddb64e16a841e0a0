#pragma once
// The "cm" verb of nexa-cim: invokes an extrinsic method on an object path,
// with input arguments given as name=value and typed as the schema declares
// them, and prints the return value and the output arguments.

#include "broker/Broker.h"

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace nexa::tool {

struct MethodCall {
    std::string method;
    std::vector<std::string> arguments;  // name=value
    // The access value file; empty: the library's configured one.
    std::string accessFile;
};

// An argument the method does not declare, or a value its type cannot take.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Adds "cm PATH METHOD [name=value ...]"; PATH goes to `path`.
CLI::App* addInvokeMethodCommand(CLI::App& app, std::string& path, MethodCall& call);

// One name=value text as the value of the declared parameter: integers in
// decimal or 0x hexadecimal, booleans true/false, date-times in CIM text,
// references as object paths, arrays as comma-separated elements (an empty
// text is an empty array). Throws ArgumentError.
std::pair<std::string, broker::Value> methodArgument(const broker::MethodDecl& method, const std::string& text);

// The return value and the out arguments, as MOF assignments or as one JSON
// object {"returnValue": ..., "outArgs": {...}}.
std::string renderMethodResult(const broker::Result& result, bool json);

// Runs the call; writes the answer to `out` or the failure to `err` and
// answers the exit status (0, 1 the request failed, 2 bad input). A method
// that takes "Signature" and is given none gets the access value from the
// access value file, never from a value of the tool's own.
// As invokeMethod, but hands the answer back in `result` instead of printing
// it; answers the exit status.
int callMethod(broker::Broker& broker, const broker::ObjectPath& path, const broker::ClassDecl& cls,
               const MethodCall& call, std::ostream& err, broker::Result& result);
int invokeMethod(broker::Broker& broker, const broker::ObjectPath& path, const broker::ClassDecl& cls,
                 const MethodCall& call, bool json, std::ostream& out, std::ostream& err);

}  // namespace nexa::tool
