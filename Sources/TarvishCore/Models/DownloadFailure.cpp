/*
 * Turns the exception of a failed download into what the interface shows. The constructor rethrows
 * it and lets the catch clauses sort it by type, setting the message and, for network trouble, the
 * offline flag.
 */
#include "TarvishCore/Models/DownloadFailure.h"

#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Support/Localization.h"

#include <cerrno>
#include <system_error>

namespace tarvish {

namespace {

// The same errno value can arrive in either category, depending on who raised the error; in
// another category the number would mean something else.
bool isNoSpace(const std::system_error& error) {
    return error.code().value() == ENOSPC &&
           (error.code().category() == std::generic_category() || error.code().category() == std::system_category());
}

} // namespace

// The pointer must hold an exception, since rethrowing a null one is not allowed. The clause for
// system_error has to stand before std::exception, its base, or a full disk would never get its
// own message.
DownloadFailure::DownloadFailure(const std::exception_ptr& error) : detail(ModelManager::describe(error)) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPError& failure) {
        switch (failure.kind) {
        case HTTPError::Kind::notConnected:
            message = L10n::tr("没有连上网络。联网后会自动继续下载。");
            offline = true;
            break;
        case HTTPError::Kind::cannotFindHost:
            // Most often a computer without a network: its name server is out of reach too.
            message = L10n::tr("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。");
            offline = true;
            break;
        case HTTPError::Kind::connectionLost:
        case HTTPError::Kind::timedOut:
        case HTTPError::Kind::cannotConnect:
        case HTTPError::Kind::secureConnectionFailed:
            message = L10n::tr("连不上下载服务器。检查网络后点「重试」，已下载的部分会保留。");
            offline = true;
            break;
        // Other HTTP failures leave offline false, so they do not count as something a returning
        // network would cure.
        default: message = L10n::tr("下载失败：%@", failure.description()); break;
        }
    } catch (const std::system_error& failure) {
        message = isNoSpace(failure) ? L10n::tr("磁盘空间不够，下载停下了。清理一些空间后再试。")
                                     : std::string(failure.what());
    } catch (const std::exception& failure) {
        message = failure.what();
    } catch (...) {
        message = detail;
    }
}

} // namespace tarvish
