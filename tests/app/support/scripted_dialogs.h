#pragma once

// The one stand-in for the window's boxes in the tests: answers from queues,
// pickers from the test's choice, and a record of every box asked for. A box
// may also run a step of the test while it is "open" (onMessage), which is how
// a test holds a batch between two files without any timing.

#include "dialogs.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

class ScriptedDialogs final : public zelkora::app::Dialogs {
  public:
    std::deque<zelkora::app::DialogResult> answers; // default: Ok, or Yes where there is a Yes
    std::deque<std::optional<QString>> inputs;      // default: cancelled
    QString folder;                                 // the folder picker's choice (empty: cancelled)
    QString file;                                   // the file picker's choice (empty: cancelled)
    std::function<void(const zelkora::app::MessageRequest&)> onMessage;

    QList<zelkora::app::MessageRequest> messages;
    QStringList inputCaptions;
    QList<QStringList> offered; // the items each inputItem box offered

    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : messages)
            out << m.text;
        return out;
    }
    void reset() { *this = ScriptedDialogs(); }

    zelkora::app::DialogResult message(const zelkora::app::MessageRequest& r) override
    {
        messages << r;
        if (onMessage)
            onMessage(r);
        if (answers.empty())
            return r.buttons == zelkora::app::MessageButtons::Ok ? zelkora::app::DialogResult::Ok
                                                                 : zelkora::app::DialogResult::Yes;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> input(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        inputCaptions << caption;
        if (inputs.empty())
            return std::nullopt;
        const std::optional<QString> given = inputs.front();
        inputs.pop_front();
        return given;
    }
    std::optional<QString> inputItem(QWidget* owner, const QString& caption, const QString& prompt,
                                     const QStringList& items, const QString& value) override
    {
        offered << items;
        return input(owner, caption, prompt, value);
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return folder; }
    QString chooseFile(QWidget*, const QString&, const QString&, const QString&) override { return file; }
};
