/*
 * Builds the options controls at fixed positions and wires each user change to its page handler
 * and to a save request on the context. The load methods bring stored values in. loadLanguage and
 * loadSkins block signals on the controls they set, while loadTicks and loadNaming let the toggled
 * handlers run. storeInto and batchChoices read the controls back. The naming mode and
 * delete-source are coupled: replace mode unticks delete-source, and ticking delete-source
 * switches to create-new mode.
 */
#include "options_page.h"

#include "control_helpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace zelkora::app {

OptionsPage::OptionsPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setObjectName(QStringLiteral("tsOptions"));
    createControls();

    // idToggled fires for the button that is unchecked as well as for the one that is checked, so
    // acting only on checked runs the handler once per mode change.
    connect(rgNameModeButtons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            rgNameModeClick();
    });
    // Both this handler and the save lambda below are connected to the same signal, so a tick both
    // adjusts the mode and saves.
    connect(chkDelSource_, &QCheckBox::toggled, this, &OptionsPage::chkDelSourceClick);
    connect(lngcbb_, &QComboBox::currentIndexChanged, this, &OptionsPage::lngcbbChange);
    connect(cbbSkin_, &QComboBox::currentIndexChanged, this, &OptionsPage::cbbSkinChange);
    connect(chkUseSkins_, &QCheckBox::toggled, this, &OptionsPage::chkUseSkinsClick);
    connect(chkSealed_, &QCheckBox::toggled, this, &OptionsPage::chkSealedClick);
    // Every option is saved as it is changed, so nothing the user set is lost
    // whatever happens to the window next.
    for (QCheckBox* box : {chkClearPasses_, chkDontNotify_, chkDelSource_, chkUseSkins_, chkSealed_})
        connect(box, &QCheckBox::toggled, this, [this] { context_.requestSave(); });
    for (QLineEdit* edit : {edtSuffEnc_, edtSuffDec_})
        connect(edit, &QLineEdit::textEdited, this, [this] { context_.requestSave(); });
    // Refills from setSkinNames and setLanguageNames are made under signal blockers, so clear and
    // addItems trigger no save here.
    connect(cbbSkin_, &QComboBox::currentIndexChanged, this, [this] { context_.requestSave(); });
    connect(lngcbb_, &QComboBox::currentIndexChanged, this, [this] { context_.requestSave(); });
}

void OptionsPage::createControls()
{
    chkClearPasses_ = named(new QCheckBox(this), "chkClearPasses");
    place(chkClearPasses_, 3, 0, 452, 17);
    chkClearPasses_->setChecked(true);
    chkDelSource_ = named(new QCheckBox(this), "chkDelSource");
    place(chkDelSource_, 3, 23, 452, 17);
    chkDontNotify_ = named(new QCheckBox(this), "chkDontNotify");
    place(chkDontNotify_, 3, 46, 452, 17);
    chkSealed_ = named(new QCheckBox(this), "chkSealed");
    place(chkSealed_, 3, 69, 452, 17);
    chkSealed_->setChecked(true); // a first start writes sealed files; a stored setting says otherwise

    auto* grpSuff = named(new QGroupBox(this), "grpSuff");
    place(grpSuff, 3, 95, 455, 79);
    rgNameMode_ = named(new QGroupBox(grpSuff), "rgNameMode");
    place(rgNameMode_, 13, 15, 196, 58);
    rgNameModeButtons_ = new QButtonGroup(this);
    // Id 0 is the create-new mode with suffixes and id 1 is replace mode; replaceMode tests for 1.
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(rgNameMode_);
        radio->setObjectName(QStringLiteral("rgNameMode_%1").arg(i));
        place(radio, 8, 16 + 18 * i, 184, 17);
        rgNameModeButtons_->addButton(radio, i);
    }
    rgNameModeButtons_->button(0)->setChecked(true);
    auto* lblSuffEnc = named(new QLabel(grpSuff), "lblSuffEnc");
    lblSuffEnc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblSuffEnc, 260, 15, 126, 21);
    edtSuffEnc_ = named(new QLineEdit(QStringLiteral("_enc"), grpSuff), "edtSuffEnc");
    place(edtSuffEnc_, 390, 15, 62, 21);
    auto* lblSuffDec = named(new QLabel(grpSuff), "lblSuffDec");
    lblSuffDec->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblSuffDec, 260, 42, 126, 21);
    edtSuffDec_ = named(new QLineEdit(QStringLiteral("_dec"), grpSuff), "edtSuffDec");
    place(edtSuffDec_, 390, 42, 62, 21);
    // A suffix is part of a file name: no path delimiter gets in.
    auto* noDelimiter =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\\\\\x00-\\x1f]*")), this);
    for (QLineEdit* e : {edtSuffEnc_, edtSuffDec_}) {
        e->setAlignment(Qt::AlignRight);
        // The suffix boxes start disabled until loadNaming with createNew, or a change to mode 0,
        // enables them.
        e->setEnabled(false);
        e->setValidator(noDelimiter);
    }

    chkUseSkins_ = named(new QCheckBox(this), "chkUseSkins");
    place(chkUseSkins_, 3, 174, 150, 17);
    // The skin controls stay disabled until setSkinNames is told that the folder exists.
    chkUseSkins_->setEnabled(false);
    cbbSkin_ = named(new QComboBox(this), "cbbSkin");
    place(cbbSkin_, 3, 196, 135, 21);
    cbbSkin_->setEnabled(false);
    auto* lblLanguage = named(new QLabel(this), "lblLanguage");
    place(lblLanguage, 156, 176, 135, 17);
    lngcbb_ = named(new QComboBox(this), "lngcbb");
    place(lngcbb_, 156, 196, 135, 21);
    lblLanguage->setBuddy(lngcbb_);
    lblSuffEnc->setBuddy(edtSuffEnc_);
    lblSuffDec->setBuddy(edtSuffDec_);
    // The mode's Alt+letter reaches the chosen mode.
    focusOnMnemonic(rgNameMode_, [this] { return rgNameModeButtons_->checkedButton(); });

    lblProgramSite_ = named(new QLabel(this), "lblProgramSite");
    lblProgramSite_->setTextFormat(Qt::RichText);
    lblProgramSite_->setOpenExternalLinks(true);
    lblProgramSite_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    place(lblProgramSite_, 0, 253, 300, 48);
}

bool OptionsPage::validSuffix(const QString& suffix)
{
    for (const QChar c : suffix) {
        // For example "_enc" passes, while "a/b" and a text holding a tab both fail.
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            return false;
    }
    return true;
}

int OptionsPage::nameMode() const
{
    // Button 0 is checked at creation in an exclusive group, so this gives 0 or 1.
    return rgNameModeButtons_->checkedId();
}

bool OptionsPage::replaceMode() const
{
    return nameMode() == 1;
}

void OptionsPage::setNameMode(int index)
{
    // An unknown index gives no button and changes nothing. Checking the button that is already
    // checked emits no toggle, so the handler does not run then.
    if (QAbstractButton* b = rgNameModeButtons_->button(index))
        b->setChecked(true); // the mode's handler runs when this changes the mode
}

BatchChoices OptionsPage::batchChoices() const
{
    BatchChoices c;
    c.replace = replaceMode();
    c.suffEnc = edtSuffEnc_->text();
    c.suffDec = edtSuffDec_->text();
    c.deleteSource = chkDelSource_->isChecked();
    c.dontNotify = chkDontNotify_->isChecked();
    c.clearPasses = chkClearPasses_->isChecked();
    c.sealed = chkSealed_->isChecked();
    return c;
}

void OptionsPage::setSkinNames(const QStringList& names, bool folderExists)
{
    // Without the folder, the list and the disabled controls are left as they are.
    if (!folderExists)
        return;
    const QSignalBlocker block(cbbSkin_);
    cbbSkin_->clear();
    cbbSkin_->addItems(names);
    cbbSkin_->setEnabled(true);
    chkUseSkins_->setEnabled(true);
    // The first skin is selected, or -1 when the list is empty.
    cbbSkin_->setCurrentIndex(cbbSkin_->count() > 0 ? 0 : -1);
}

void OptionsPage::setLanguageNames(const QStringList& names)
{
    const QSignalBlocker block(lngcbb_);
    lngcbb_->clear();
    lngcbb_->addItems(names);
    lngcbb_->setCurrentIndex(0);
}

void OptionsPage::storeInto(core::OptionsValues& v) const
{
    v.clearPasses = chkClearPasses_->isChecked();
    v.dontNotify = chkDontNotify_->isChecked();
    // The language is stored 1-based: combo index 0 is stored as 1, and an empty list (index -1)
    // as 0.
    v.lang = lngcbb_->currentIndex() + 1;
    v.useSkins = chkUseSkins_->isChecked();
    v.useSkinIndex = cbbSkin_->currentIndex();
    v.createNew = !replaceMode();
    v.suffEnc = edtSuffEnc_->text();
    v.suffDec = edtSuffDec_->text();
    v.delSource = chkDelSource_->isChecked();
    v.sealed = chkSealed_->isChecked();
}

void OptionsPage::loadTicks(const core::OptionsValues& v)
{
    // These are not blocked: a change to chkSealed_ reaches chkSealedClick and a save request,
    // just as a user's click would.
    chkClearPasses_->setChecked(v.clearPasses);
    chkDontNotify_->setChecked(v.dontNotify);
    chkSealed_->setChecked(v.sealed);
}

bool OptionsPage::loadLanguage(int number)
{
    // With 3 languages, 1 to 3 select indices 0 to 2, while 0 or 4 return false.
    if (number < 1 || number > lngcbb_->count())
        return false;
    const QSignalBlocker block(lngcbb_);
    lngcbb_->setCurrentIndex(number - 1);
    return true;
}

void OptionsPage::loadSkins(const core::OptionsValues& v, bool folderExists)
{
    if (folderExists) {
        {
            const QSignalBlocker block(chkUseSkins_);
            chkUseSkins_->setChecked(v.useSkins);
        }
        {
            const QSignalBlocker block(cbbSkin_);
            // A stored index outside the list gives no selection rather than some other skin.
            cbbSkin_->setCurrentIndex(v.useSkinIndex >= 0 && v.useSkinIndex < cbbSkin_->count() ? v.useSkinIndex : -1);
        }
    } else {
        const QSignalBlocker block(chkUseSkins_);
        chkUseSkins_->setChecked(false);
        cbbSkin_->setCurrentIndex(-1);
    }
    // One notification after the blocked changes, carrying the final skin name and tick.
    context_.skinChosen(cbbSkin_->currentText(), chkUseSkins_->isChecked());
}

void OptionsPage::loadNaming(const core::OptionsValues& v, const std::function<void(bool)>& createBackup)
{
    if (v.createNew) {
        // A stored suffix the batch cannot use is ignored like any bad value.
        edtSuffEnc_->setText(validSuffix(v.suffEnc) ? v.suffEnc : core::OptionsValues().suffEnc);
        edtSuffDec_->setText(validSuffix(v.suffDec) ? v.suffDec : core::OptionsValues().suffDec);
        edtSuffEnc_->setEnabled(true);
        edtSuffDec_->setEnabled(true);
        // If mode 0 is already checked, no toggle fires, so the enabling above is what puts the
        // boxes in the right state.
        setNameMode(0);
        // Set after mode 0, so the switch to mode 0 that chkDelSourceClick makes is already in
        // place.
        chkDelSource_->setChecked(v.delSource);
    } else {
        // createBackup runs before the mode is set, as the load order asks.
        createBackup(v.createBak);
        // Delete-source is unticked before replace mode is chosen; rgNameModeClick would untick it
        // again when the mode changes.
        chkDelSource_->setChecked(false);
        edtSuffEnc_->setEnabled(false);
        edtSuffDec_->setEnabled(false);
        setNameMode(1);
    }
}

void OptionsPage::rgNameModeClick()
{
    const bool replace = replaceMode();
    // Replace mode and deleting the source are kept exclusive.
    if (replace)
        chkDelSource_->setChecked(false);
    edtSuffEnc_->setEnabled(!replace);
    edtSuffDec_->setEnabled(!replace);
    context_.nameModeChanged(replace);
    context_.requestSave();
}

void OptionsPage::chkDelSourceClick()
{
    // Ticking forces create-new mode; unticking leaves the mode as it is.
    if (chkDelSource_->isChecked())
        setNameMode(0);
}

void OptionsPage::lngcbbChange()
{
    // The +1 matches the 1-based number that storeInto writes and loadLanguage reads.
    context_.languageChosen(lngcbb_->currentIndex() + 1);
}

void OptionsPage::cbbSkinChange()
{
    context_.skinChosen(cbbSkin_->currentText(), chkUseSkins_->isChecked());
}

void OptionsPage::chkUseSkinsClick()
{
    context_.skinChosen(cbbSkin_->currentText(), chkUseSkins_->isChecked());
}

void OptionsPage::chkSealedClick()
{
    context_.sealedChosen(chkSealed_->isChecked());
}

} // namespace zelkora::app
