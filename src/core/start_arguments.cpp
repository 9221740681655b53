/*
 * Sorts start arguments: one that names an existing file or folder becomes a clean absolute path,
 * "/all" in the first argument sets allAlgorithms, and "--hash" sets hashPage.
 */
#include "zelkora/core/start_arguments.h"

#include <QDir>
#include <QFileInfo>

namespace zelkora::core {

StartArguments StartArguments::parse(const QStringList& arguments)
{
    StartArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const QFileInfo info(arg);
        // Existence is checked first, so a file named "--hash" counts as a path.
        if (info.exists()) {
            result.paths << QDir::cleanPath(info.absoluteFilePath());
        } else if (i == 0 && arg.contains(QStringLiteral("/all"))) {
            result.allAlgorithms = true;
        } else if (arg == QStringLiteral("--hash")) {
            result.hashPage = true;
        }
    }
    return result;
}

} // namespace zelkora::core
