/*
 * Keeps a per-source map of option values in one process-wide table guarded by a mutex, and
 * replays a source's map onto an opened device. keepSettings replaces the whole map for a name and
 * keptSettings returns a copy. applyKeptSettings reads that copy once, then sets its entries in a
 * fixed order without holding the lock while the device is called.
 */
#include "platform/scanner/device_settings.h"

#include <QHash>
#include <mutex>

namespace kavo::scanner {

namespace {
std::mutex mutex;
QHash<QString, QVariantMap>& store()
{
    static QHash<QString, QVariantMap> settings;
    return settings;
}
}  // namespace

QVariantMap keptSettings(const QString& sourceName)
{
    std::lock_guard lock(mutex);
    return store().value(sourceName);
}

void keepSettings(const QString& sourceName, const QVariantMap& values)
{
    std::lock_guard lock(mutex);
    store()[sourceName] = values;
}

void forgetAllSettings()
{
    std::lock_guard lock(mutex);
    store().clear();
}

void applyKeptSettings(ScannerDevice& device)
{
    const QVariantMap values = keptSettings(device.name());
    QStringList order = {OptionName::Source, OptionName::Mode,  OptionName::Depth, OptionName::Resolution,
                         OptionName::Left,   OptionName::Top,   OptionName::Right, OptionName::Bottom};
    // Kept keys outside the fixed order follow it in the map's key order. For example, kept {Mode,
    // X} gives Source through Bottom and then X, and names with no kept value are skipped below.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!order.contains(it.key())) order << it.key();
    for (const QString& name : order) {
        if (!values.contains(name)) continue;
        try {
            device.setOption(name, values.value(name));
        } catch (const ScannerError&) {
            // The device no longer takes this value (another mode, say): it keeps its own.
        }
    }
}

}  // namespace kavo::scanner
