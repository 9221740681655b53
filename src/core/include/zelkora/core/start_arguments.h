#pragma once

#include <QStringList>

namespace zelkora::core {

// What the window's command line asks for: `zelkora [/all] [--hash] [PATH...]`.
//
// "/all" anywhere in the first argument offers RC5 and RC6, unless that argument
// names an existing file or folder (/home/u/allegro is a path, not the switch).
// The existing paths given act as a drop on the window: a folder becomes the
// input folder, files select their folder with those files ticked. With
// "--hash" (the file managers' "Hash with Zelkora") the window opens on the file
// hash page with the first file hashed. Arguments that are neither are ignored.
struct StartArguments {
    bool allAlgorithms = false;
    bool hashPage = false;
    QStringList paths; // absolute, in the order given

    static StartArguments parse(const QStringList& arguments);
};

} // namespace zelkora::core
