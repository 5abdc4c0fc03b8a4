// Every object the QuickTime stand-in hands out (movies, tracks, pictures,
// sessions, strings, handles) is registered here while it lives, so that a
// call given a null, foreign or disposed object can refuse it instead of
// touching freed memory.
#pragma once

#include <mutex>
#include <unordered_map>

enum class QtObjectKind { Movie, Track, Media, GWorld, PixMap, Extraction, String, Handle };

class ObjectRegistry {
public:
    static ObjectRegistry& instance();

    void add(const void* object, QtObjectKind kind);
    // False when the object was not registered as that kind.
    bool remove(const void* object, QtObjectKind kind);
    bool contains(const void* object, QtObjectKind kind) const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<const void*, QtObjectKind> m_objects;
};

template <QtObjectKind kind, typename T>
bool isLive(const T* object)
{
    return object != nullptr && ObjectRegistry::instance().contains(object, kind);
}
