#pragma once

#include "platform/models/ModelResult.h"

#include <exception>
#include <new>

// Runs one call into the models module. Whatever the files it reads hold, the call ends in a result:
// an exception that left it would end the holder's worker thread and with it the application.
template <typename T, typename Call> ModelResult<T> guardedCall(const QString& failurePrefix, Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ModelResult<T>::failure(failurePrefix + QStringLiteral("there is not enough memory."));
    } catch (const std::exception& e) {
        return ModelResult<T>::failure(failurePrefix + QString::fromUtf8(e.what()));
    } catch (...) {
        return ModelResult<T>::failure(failurePrefix + QStringLiteral("an unknown error occurred."));
    }
}
