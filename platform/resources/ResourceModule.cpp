/*
 * Serves strings, menus, accelerators, dialogs and pictures out of trees in Qt's resource system,
 * one folder per language. loadFile checks the file's envelope and tree, registers the tree under
 * a root of its own and builds a module that unregisters it on destruction. String tables are read
 * once at load, while the other kinds are read from their JSON or PNG files at each call. Most
 * lookups go through folderFor and find, which fall back to the module's English folder. The
 * current module is a bare shared pointer; with none set, lookups go to the built-in module.
 */
#include "resources/ResourceModule.h"

#include "resources/ModuleEnvelope.h"
#include "files/RegularFile.h"
#include "resources/ResourceTree.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {

constexpr auto kEnglishFolder = "en";
constexpr auto kKoreanFolder = "ko";

std::atomic<const ResourceModule*> g_current{nullptr};

// A missing, unreadable or malformed file gives the same empty result. An empty path is what find
// returns when no folder holds the file.
std::optional<QJsonDocument> readJson(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

// A module's pictures are PNG files. Read as nothing else: a reader left
// to guess first asks every image-format plugin the toolkit has, and loads
// each of them to do so.
QImage readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

// The tree must be registered under `root` before this runs, since the language list is a listing
// of the folders found there.
ResourceModule::ResourceModule(QString root, QByteArray image)
    : root_(std::move(root))
    , image_(std::move(image))
{
    languages_ = QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

ResourceModule::~ResourceModule()
{
    // The built-in module has no image and nothing to unregister. For the others, data pointer and
    // map root must equal those given at registration, so the leading colon is cut: ":/module-1"
    // becomes "/module-1".
    if (!image_.isEmpty())
        QResource::unregisterResource(reinterpret_cast<const uchar*>(image_.constData()), root_.mid(1));
}

const ResourceModule& ResourceModule::program()
{
    // Built at the first call and never deleted, so references to it hold until the process ends.
    static const ResourceModule* const instance = [] {
        auto* module = new ResourceModule(QStringLiteral(":/program"), {});
        module->readStringTables();
        return module;
    }();
    return *instance;
}

std::unique_ptr<ResourceModule> ResourceModule::loadFile(const QString& path)
{
    std::vector<std::uint8_t> file;
    // The size limit applies while reading, before the envelope is opened.
    if (readRegularFile(QFile::encodeName(path).toStdString(), kMaxModuleBytes, file) != FileRead::Ok)
        return nullptr;
    const std::optional<QByteArray> image = openEnvelope(
        QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())));
    // Qt reads a resource tree without checking its offsets: a damaged one is
    // refused before Qt sees it.
    if (!image || !isIntactResourceTree(*image))
        return nullptr;

    static std::atomic<int> serial{0};
    // Each load gets a fresh root ("/module-1", then "/module-2"), so modules loaded at the same
    // time never mix their files.
    const QString mapRoot = QStringLiteral("/module-%1").arg(++serial);
    if (!QResource::registerResource(reinterpret_cast<const uchar*>(image->constData()), mapRoot))
        return nullptr;
    // registerResource keeps the pointer without copying the bytes. The module's QByteArray shares
    // that same buffer and keeps it alive, so `image_` must never be modified or detached. The
    // constructor is private, hence `new` and not make_unique.
    std::unique_ptr<ResourceModule> module(new ResourceModule(QLatin1Char(':') + mapRoot, *image));
    // English is required because the lookups fall back to it. Returning here destroys the module,
    // which also unregisters its tree.
    if (!module->languages_.contains(QLatin1String(kEnglishFolder)) || !module->readStringTables())
        return nullptr; // not a module of this program
    return module;
}

// One bad entry in one language fails the whole read. Keys are decimal numbers in text form: "101"
// is stored as 101, while "-1" or "abc" makes the result false.
bool ResourceModule::readStringTables()
{
    for (const QString& language : std::as_const(languages_)) {
        const std::optional<QJsonDocument> doc = readJson(QStringLiteral("%1/%2/strings.json").arg(root_, language));
        if (!doc || !doc->isObject())
            return false;
        QHash<unsigned, QString>& table = strings_[language];
        const QJsonObject object = doc->object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            const unsigned id = it.key().toUInt(&ok);
            if (!ok || !it.value().isString())
                return false;
            table.insert(id, it.value().toString());
        }
    }
    return true;
}

// Only the exact Korean locale selects the Korean folder, and only if the module has one; every
// other locale gets English.
QString ResourceModule::folderFor(LCID lang) const
{
    if (lang == kLcidKorean && languages_.contains(QLatin1String(kKoreanFolder)))
        return QLatin1String(kKoreanFolder);
    return QLatin1String(kEnglishFolder);
}

// The fallback goes by the file's existence alone: a file that is present in the language folder
// but malformed is still the one returned, and English is not tried.
QString ResourceModule::find(const QString& relative, LCID lang) const
{
    for (const QString& folder : {folderFor(lang), QString(QLatin1String(kEnglishFolder))}) {
        const QString path = QStringLiteral("%1/%2/%3").arg(root_, folder, relative);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// Falls back id by id, so a translated table may leave entries out. An id unknown to English too
// gives an empty string.
QString ResourceModule::string(unsigned id, LCID lang) const
{
    const auto table = strings_.constFind(folderFor(lang));
    if (table != strings_.constEnd()) {
        const auto text = table->constFind(id);
        if (text != table->constEnd())
            return *text;
    }
    return strings_.value(QLatin1String(kEnglishFolder)).value(id);
}

// The file is taken whole from one folder, with no merging: a translated menu must hold every
// popup and item. Fields that are missing or of the wrong type become empty text, 0 or false.
std::optional<MenuResource> ResourceModule::menu(unsigned id, LCID lang) const
{
    const std::optional<QJsonDocument> doc = readJson(find(QStringLiteral("menus/%1.json").arg(id), lang));
    if (!doc || !doc->isArray())
        return std::nullopt;
    MenuResource menu;
    for (const QJsonValue& popupValue : doc->array()) {
        const QJsonObject popupObject = popupValue.toObject();
        MenuPopup popup;
        popup.text = popupObject.value(QLatin1String("text")).toString();
        for (const QJsonValue& itemValue : popupObject.value(QLatin1String("items")).toArray()) {
            const QJsonObject itemObject = itemValue.toObject();
            MenuItem item;
            item.separator = itemObject.value(QLatin1String("separator")).toBool();
            item.id = static_cast<unsigned>(itemObject.value(QLatin1String("id")).toInteger());
            item.text = itemObject.value(QLatin1String("text")).toString();
            popup.items.append(item);
        }
        menu.append(popup);
    }
    return menu;
}

std::optional<AcceleratorTable> ResourceModule::accelerators(unsigned id, LCID lang) const
{
    const std::optional<QJsonDocument> doc = readJson(find(QStringLiteral("accelerators/%1.json").arg(id), lang));
    if (!doc || !doc->isArray())
        return std::nullopt;
    AcceleratorTable table;
    for (const QJsonValue& value : doc->array()) {
        const QJsonObject object = value.toObject();
        const QKeySequence key =
            QKeySequence::fromString(object.value(QLatin1String("key")).toString(), QKeySequence::PortableText);
        // An entry must be a single key press. Unset text gives a count of 0 and a sequence such
        // as "Ctrl+K, Ctrl+C" gives 2; both are dropped and the rest of the table still loads.
        if (key.count() != 1)
            continue;
        table.append({key, static_cast<unsigned>(object.value(QLatin1String("id")).toInteger())});
    }
    return table;
}

// Examples: 1.005 gives ceil(0.995) = 1, 1.25 gives ceil(1.24) = 2, and 4.0 gives 4, which is
// clamped to 3.
int pictureScale(qreal devicePixelRatio)
{
    // A hair above a whole ratio is that ratio: rounding in the toolkit.
    return std::clamp(static_cast<int>(std::ceil(devicePixelRatio - 0.01)), 1, 3);
}

// Scale is settled before language. For Korean at scale 2 the order is ko 2x, en 2x, ko 1x, en 1x.
// A scaled file that does not decode also leads on to the 1x drawing.
QImage ResourceModule::scaledImage(const QString& folder, unsigned id, LCID lang, int scale) const
{
    if (scale > 1) {
        const QString path = find(QStringLiteral("%1/%2x/%3.png").arg(folder).arg(scale).arg(id), lang);
        QImage image = path.isEmpty() ? QImage() : readPng(path);
        if (!image.isNull()) {
            // Makes a picture of 64 pixels at scale 2 count as 32 units, the same as its 1x
            // drawing.
            image.setDevicePixelRatio(scale);
            return image;
        }
    }
    const QString path = find(QStringLiteral("%1/%2.png").arg(folder).arg(id), lang);
    return path.isEmpty() ? QImage() : readPng(path);
}

QImage ResourceModule::bitmap(unsigned id, LCID lang, int scale) const
{
    return scaledImage(QStringLiteral("bitmaps"), id, lang, scale);
}

// Description and picture are looked up separately, so they may come from different language
// folders. The hot spot stays in units and is not multiplied by `scale`; without one in the file
// it is (0, 0).
std::optional<CursorResource> ResourceModule::cursor(unsigned id, LCID lang, int scale) const
{
    const std::optional<QJsonDocument> doc = readJson(find(QStringLiteral("cursors/%1.json").arg(id), lang));
    if (!doc)
        return std::nullopt;
    CursorResource cursor{scaledImage(QStringLiteral("cursors"), id, lang, scale), {}};
    const QJsonArray hotSpot = doc->object().value(QLatin1String("hotSpot")).toArray();
    cursor.hotSpot = QPoint(hotSpot.at(0).toInt(), hotSpot.at(1).toInt());
    if (cursor.image.isNull())
        return std::nullopt;
    return cursor;
}

std::optional<DialogResource> ResourceModule::dialog(unsigned id, LCID lang) const
{
    const QString relative = QStringLiteral("dialogs/%1.json").arg(id);
    // Read straight from the English folder and not through find: a dialog that exists only in a
    // translation is not found, and the layout never varies by language.
    const std::optional<QJsonDocument> doc =
        readJson(QStringLiteral("%1/%2/%3").arg(root_, QLatin1String(kEnglishFolder), relative));
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();
    // Reading past the end of a JSON array yields an undefined value, which converts to 0, so a
    // short or missing array does no harm.
    const auto rectOf = [](const QJsonArray& a) { return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()); };
    const auto stringsOf = [](const QJsonArray& a) {
        QStringList list;
        for (const QJsonValue& v : a)
            list.append(v.toString());
        return list;
    };

    DialogResource dialog;
    dialog.caption = object.value(QLatin1String("caption")).toString();
    const QJsonArray size = object.value(QLatin1String("size")).toArray();
    dialog.size = QSize(size.at(0).toInt(), size.at(1).toInt());
    dialog.fontFace = object.value(QLatin1String("font")).toString(QStringLiteral("Arial"));
    dialog.fontPoints = object.value(QLatin1String("points")).toInt(9);
    for (const QJsonValue& value : object.value(QLatin1String("controls")).toArray()) {
        const QJsonObject c = value.toObject();
        DialogControl control;
        control.id = c.value(QLatin1String("id")).toInt(-1);
        control.key = c.value(QLatin1String("key")).toString();
        control.kind = c.value(QLatin1String("kind")).toString();
        control.text = c.value(QLatin1String("text")).toString();
        control.rect = rectOf(c.value(QLatin1String("rect")).toArray());
        control.styles = stringsOf(c.value(QLatin1String("styles")).toArray());
        control.items = stringsOf(c.value(QLatin1String("items")).toArray());
        dialog.controls.append(control);
    }

    // A translation names each control by its number, or by its key when it
    // has none.
    const QString folder = folderFor(lang);
    // A missing or malformed translation leaves the English dialog as it stands.
    if (folder != QLatin1String(kEnglishFolder)) {
        const std::optional<QJsonDocument> translation =
            readJson(QStringLiteral("%1/%2/%3").arg(root_, folder, relative));
        if (translation && translation->isObject()) {
            const QJsonObject t = translation->object();
            dialog.caption = t.value(QLatin1String("caption")).toString(dialog.caption);
            const QJsonObject texts = t.value(QLatin1String("texts")).toObject();
            const QJsonObject items = t.value(QLatin1String("items")).toObject();
            for (DialogControl& control : dialog.controls) {
                // A control with id 1001 is looked up as "1001". One with id -1 goes by its key,
                // and with no key it keeps its English text.
                const QString name = control.id >= 0 ? QString::number(control.id) : control.key;
                if (name.isEmpty())
                    continue;
                // The present text is the default, so an untranslated control stays English.
                control.text = texts.value(name).toString(control.text);
                // Items are replaced as a whole list. Without this test, a control the translation
                // doesn't mention would get an empty list and lose its English items.
                if (items.contains(name))
                    control.items = stringsOf(items.value(name).toArray());
            }
        }
    }
    return dialog;
}

QList<QImage> ResourceModule::icon(unsigned id, LCID lang) const
{
    QList<QImage> images;
    const QString folder = find(QStringLiteral("icons"), lang);
    if (folder.isEmpty())
        return images;
    // Matched by hand: a name filter is a regular expression compiled at
    // start-up, and the compiler's pages stay in memory.
    const QString prefix = QStringLiteral("%1-").arg(id);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& file : files) {
        if (!file.startsWith(prefix) || !file.endsWith(QLatin1String(".png")))
            continue;
        QImage image = readPng(folder + QLatin1Char('/') + file);
        if (!image.isNull())
            images.append(image);
    }
    // Size comes from the decoded width, not the file name; images of equal width have no fixed
    // order.
    std::sort(images.begin(), images.end(), [](const QImage& a, const QImage& b) { return a.width() > b.width(); });
    return images;
}

// Null goes back to the built-in module. Ownership stays with the caller, and the atomic covers
// only the pointer: a replaced module must live on until lookups already using it are done.
void setResourceModule(const ResourceModule* module)
{
    g_current.store(module);
}

const ResourceModule& resourceModule()
{
    const ResourceModule* module = g_current.load();
    return module != nullptr ? *module : ResourceModule::program();
}

// The language is that of the calling thread, so two threads can get different texts for one id
// from the same module.
QString loadString(unsigned id)
{
    return resourceModule().string(id, threadLocale());
}

} // namespace platform
