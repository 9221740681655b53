#pragma once

// The options page (tsOptions): the password and notification ticks, deleting
// sources, the sealed format, the naming mode with its two suffixes, the skins
// and the language, and the feedback text. Every change the user makes is saved at once.

#include <QWidget>

#include "page_context.h"
#include "zelkora/core/settings/ini_options.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace zelkora::app {

class OptionsPage : public QWidget {
    Q_OBJECT
  public:
    explicit OptionsPage(PageContext& context, QWidget* parent = nullptr);

    BatchChoices batchChoices() const;
    bool replaceMode() const;

    // Fills the skin list from the names found (enabling the skin controls) or,
    // with none, leaves them disabled.
    void setSkinNames(const QStringList& names, bool folderExists);
    // Fills the language list with the names of the languages, the first selected.
    void setLanguageNames(const QStringList& names);
    // The settings the page holds, into values (the rest of values stays).
    void storeInto(core::OptionsValues& values) const;

    // The load steps of the page, in the load order, with the handlers of
    // changed controls running as for a user's change.
    void loadTicks(const core::OptionsValues& values);
    // Selects the stored language; false when the number names none (nothing changes).
    bool loadLanguage(int number);
    void loadSkins(const core::OptionsValues& values, bool folderExists);
    // createBackup: applied between the mode's keys as the load order asks.
    void loadNaming(const core::OptionsValues& values, const std::function<void(bool)>& createBackup);

    // A suffix the batch can use: no path delimiter, nothing that leaves the folder.
    static bool validSuffix(const QString& suffix);

  private slots:
    void rgNameModeClick();
    void chkDelSourceClick();
    void lngcbbChange();
    void cbbSkinChange();
    void chkUseSkinsClick();
    void chkSealedClick();

  private:
    void createControls();
    void setNameMode(int index);
    int nameMode() const;

    PageContext& context_;

    QCheckBox* chkClearPasses_ = nullptr;
    QCheckBox* chkDelSource_ = nullptr;
    QCheckBox* chkDontNotify_ = nullptr;
    QCheckBox* chkSealed_ = nullptr;
    QGroupBox* rgNameMode_ = nullptr;
    QButtonGroup* rgNameModeButtons_ = nullptr;
    QLineEdit* edtSuffEnc_ = nullptr;
    QLineEdit* edtSuffDec_ = nullptr;
    QCheckBox* chkUseSkins_ = nullptr;
    QComboBox* cbbSkin_ = nullptr;
    QComboBox* lngcbb_ = nullptr;
    QLabel* lblProgramSite_ = nullptr;
};

} // namespace zelkora::app
