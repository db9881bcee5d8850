/*
 * Checks which catalog file LoadCatalog picks for a locale and which texts that catalog
 * translates. Lookups through Tr() ask one QTranslator directly, so a missing row shows as an
 * empty string instead of falling back to the source text. kSources lists the texts every catalog
 * must carry, apart from two the French one lacks. Only the last test installs a catalog in the
 * application and fetches its text through DefaultPasswordText().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "Catalog.h"

namespace {

// EveryCatalogHoldsEveryRow compares this pointer with the entries of kSources, so the list has to
// use the constant: a second literal with the same text could have another address.
const char* const kConfigureFail = "Configure size fail!\n\nError code = ";
const char* const kNtfsShort =
    "If you like your partition(s) to be convert to NTFS format (capacity > 13GB only), press "
    "OK. Otherwise, press Cancel";
const char* const kPasswordError = "Password error please try again. Error time:";

// Every text the program passes through tr(), as the catalogs must carry it.
const char* const kSources[] = {
    " Successfully!", "Cancel", "Change Password", "Change Password error",
    "Change password successfully!", "Close", "Configure Size", kConfigureFail,
    "Configure size successfully!", "Default password: " STRONGBOX_DEFAULT_PASSWORD, "Device Error",
    "Device not found", "Device removed!", "Device reset finished!", "Disable Password",
    "Disable password successfully!", "Drive Letter not found", "Enter Password",
    "Error in reading hidden area", "Error in writing hidden area", "Exit",
    "Formatting / Resizing is about to take place.All data will be destroyed. Press cancel if "
    "you do not wish to continue.",
    "Formatting......", "Get Capacity error", "Get Hint error!", "Get drive info error", "Hint",
    "Hint:", "If next password fails, the disk will be formatted.",
    "If you disable password, the secure data will be not protected.Do you want to continue?",
    "If you like your partition(s) to be convert to NTFS format (capacity > 13GB only), Please "
    "remove device from USB port and re-plug in again then press OK. Otherwise, press Cancel.",
    kNtfsShort, "Input parameter error", "Duvuzi Application already running", "Login",
    "Login error", "Logout", "Logout error", "Multi devices are detected!", "New Password", "OK",
    "Old Password", "Partition is already login", "Partition is already logout", kPasswordError,
    "Password was existed", "Password was not existed", "Please confirm new password!",
    "Please enter new password", "Please enter new password!", "Please enter old password!",
    "Please enter password!", "Public",
    "Reached the maximum number of wrong password, the device will be reset now! Do not unplug "
    "the device before completion. The format may be corrupted.",
    "Retype Password", "Secure", "Set Password", "Set new password successfully!",
    "Set password error", "Setting", "The serial number is too long (at most %1 characters).",
    "The device had been used by another program", "The device is unready", "Unknown error",
    "Wrong password",
    // what the lock picture is called for assistive technology
    "locked", "open"};
// Adjacent literals join silently, so a comma lost between two entries would merge them into one
// text; the count catches that. Change it together with the list.
static_assert(std::size(kSources) == 67);

// The match covers the whole source text, blanks and line breaks included, within the context
// "QObject".
QString Tr(const QTranslator& catalog, const char* source) {
    return catalog.translate("QObject", source);
}

class Catalog : public ::testing::Test {
protected:
    QTranslator catalog;
    // A failed ASSERT_TRUE leaves only the function it stands in, so the calling test still runs
    // on.
    void Load(const char* locale) { ASSERT_TRUE(LoadCatalog(catalog, QLocale(locale))); }
};

TEST_F(Catalog, ChoiceFollowsTheSystemLocale) {
    // Language and territory both have to match: fr_CA and zh_HK get the base file, not the one
    // for fr_FR or zh_TW.
    const std::pair<const char*, const char*> choices[] = {
        {"de_DE", ":/lang/TresorQt.qm"},       {"fr_CA", ":/lang/TresorQt.qm"},
        {"zh_HK", ":/lang/TresorQt.qm"},       {"fr_FR", ":/lang/TresorQt.fr_FR.qm"},
        {"zh_CN", ":/lang/TresorQt.zh_CN.qm"}, {"zh_TW", ":/lang/TresorQt.zh_TW.qm"},
        {"en_US", ":/lang/TresorQt.en_US.qm"}};
    for (auto [locale, file] : choices) {
        QTranslator translator;
        ASSERT_TRUE(LoadCatalog(translator, QLocale(locale))) << locale;
        EXPECT_EQ(translator.filePath(), file) << locale;
    }
}

// The base catalog is no plain copy of the sources: three of these four texts differ from their
// keys, which shows that they come from the file.
TEST_F(Catalog, GermanEndsAtTheEnglishBase) {
    Load("de_DE");
    EXPECT_EQ(Tr(catalog, "Duvuzi Application already running"),
              "The Application is already running");
    EXPECT_EQ(Tr(catalog, kPasswordError), "Password error please try again.\nError time: ");
    EXPECT_EQ(Tr(catalog, kNtfsShort), QString(kNtfsShort) + ".");
    EXPECT_EQ(Tr(catalog, "OK"), "OK");
}

TEST_F(Catalog, FrenchKeepsSuccessSuffixInEnglish) {
    Load("fr_FR");
    EXPECT_EQ(Tr(catalog, "OK"), "Oui");
    EXPECT_EQ(Tr(catalog, "Secure"), QString::fromUtf8("S\u00e9curis\u00e9"));
    EXPECT_EQ(Tr(catalog, kPasswordError),
              "Erreur de mot de passe, veuillez r\u00e9essayer.Nombre d'erreur:");
    // The French catalog carries "Successfully!" without the blank, so the suffix the main
    // window asks for has no row and stays English.
    EXPECT_TRUE(Tr(catalog, " Successfully!").isEmpty());
    EXPECT_FALSE(Tr(catalog, "Successfully!").isEmpty());
    // The French row has two blanks where kConfigureFail has two line breaks, and no blank at its
    // end, so the lookup misses it.
    EXPECT_TRUE(Tr(catalog, kConfigureFail).isEmpty());
    EXPECT_FALSE(Tr(catalog, "Configure size fail!  Error code =").isEmpty());
}

TEST_F(Catalog, TraditionalChineseRows) {
    Load("zh_TW");
    EXPECT_EQ(Tr(catalog, "Secure"), QString::fromUtf8("\u52a0\u5bc6\u5340"));
    EXPECT_EQ(Tr(catalog, "Hint:"), QString::fromUtf8("\u63d0\u793a\uff1a"));
    EXPECT_FALSE(Tr(catalog, " Successfully!").isEmpty());
}

TEST_F(Catalog, EveryCatalogHoldsEveryRow) {
    for (const char* locale : {"en_US", "zh_CN", "zh_TW", "fr_FR", "de_DE"}) {
        QTranslator translator;
        ASSERT_TRUE(LoadCatalog(translator, QLocale(locale)));
        // The two rows skipped for French are those FrenchKeepsSuccessSuffixInEnglish expects to
        // be absent. de_DE stands for the base file.
        const bool french = QLocale(locale).language() == QLocale::French;
        for (const char* source : kSources) {
            if (french && (source == std::string(" Successfully!") || source == kConfigureFail))
                continue;
            EXPECT_FALSE(Tr(translator, source).isEmpty()) << locale << ": " << source;
        }
    }
}

// This spelling differs from kConfigureFail by having blanks for line breaks, and from the French
// row by its last blank, so an exact match finds nothing.
TEST_F(Catalog, SizeFailureMessageMatchesNoRow) {
    for (const char* locale : {"en_US", "zh_CN", "zh_TW", "fr_FR"}) {
        QTranslator translator;
        ASSERT_TRUE(LoadCatalog(translator, QLocale(locale)));
        EXPECT_TRUE(Tr(translator, "Configure size fail!  Error code = ").isEmpty()) << locale;
    }
}

TEST_F(Catalog, DefaultPasswordMessageCarriesTheConfiguredValue) {
    EXPECT_EQ(DefaultPasswordText(), "Default password: " STRONGBOX_DEFAULT_PASSWORD);
    Load("fr_FR");
    QCoreApplication::installTranslator(&catalog);
    const QString french = DefaultPasswordText();
    // installTranslator() does not take ownership, and a catalog left installed would turn later
    // texts French, so it comes out as soon as the text is fetched.
    QCoreApplication::removeTranslator(&catalog);
    EXPECT_EQ(french,
              QString::fromUtf8("Mot de passe par d\u00e9faut: ") + STRONGBOX_DEFAULT_PASSWORD);
}

}  // namespace
