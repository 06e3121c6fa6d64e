/*
 * Rethrows the exception being handled and turns its type into a save's outcome: a session's end
 * is dropped, anything else failed.
 */
#include "service/SaveOutcome.h"

#include "service/ServiceErrors.h"

#include <exception>

SaveOutcome SaveOutcome::ofCurrentException()
{
    try {
        throw;
    } catch (const SessionEndedError &) {
        return dropped();
    } catch (const ServiceError &e) {
        return failed(e.description());
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return failed(QString());
    }
}
