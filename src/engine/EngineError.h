#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

namespace tellwick::engine {

// The one exception type the engine throws. what() is an English message naming the file or
// value at fault; the layer above turns the kind into the user-facing text.
struct EngineError : std::runtime_error {
    enum class Kind {
        Io,           // a file cannot be opened or read
        InvalidData,  // a model, tokenizer or audio file is malformed or empty
        Unsupported,  // well-formed, but a variant the engine does not handle
        Internal,     // a library call failed for no reason the input explains
        Stopped,      // the caller asked for a stop (the application is quitting); no fault
    };

    EngineError(Kind kind, const std::string &message) : std::runtime_error(message), kind(kind) {}
    explicit EngineError(const std::string &message) : EngineError(Kind::InvalidData, message) {}

    // Throws Kind::Stopped once a stop has been requested on the token; the long computations
    // call it between their steps.
    static void throwIfStopped(const std::stop_token &stop)
    {
        if (stop.stop_requested())
            throw EngineError(Kind::Stopped, "stopped on request");
    }

    Kind kind;
};

} // namespace tellwick::engine
