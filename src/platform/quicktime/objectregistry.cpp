#include "platform/quicktime/objectregistry.h"

ObjectRegistry& ObjectRegistry::instance()
{
    static ObjectRegistry registry;
    return registry;
}

void ObjectRegistry::add(const void* object, QtObjectKind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_objects[object] = kind;
}

bool ObjectRegistry::remove(const void* object, QtObjectKind kind)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(object);
    if (it == m_objects.end() || it->second != kind)
        return false;
    m_objects.erase(it);
    return true;
}

bool ObjectRegistry::contains(const void* object, QtObjectKind kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(object);
    return it != m_objects.end() && it->second == kind;
}
