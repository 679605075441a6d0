/*
 * Stores credentials in the desktop Secret Service through libsecret, under a schema with two
 * string attributes, service and entry. open checks both names and hands out an entry object. Each
 * get, set and remove then connects afresh through lookup, which searches for all matching items
 * and asks the service to unlock them. More than one match is reported as ambiguous. GLib errors
 * are mapped to CredentialError kinds, so a service that cannot be reached is told apart from one
 * that refused. unique_ptr with per-type deleters holds each GLib object, so every early return
 * frees them.
 */
#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <optional>

namespace quillory {

namespace {

using Kind = CredentialError::Kind;

// These deleters let unique_ptr release each GLib or libsecret object through its own free or
// unref function on every return path.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemsFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemsFree>;

// Built once, on first use, as a function-local static, so the pointer handed to libsecret stays
// valid. Attribute slots left zeroed by s{} end the attribute list.
const SecretSchema* quillory_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.brevik.quillory";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

CredentialError no_entry() { return {Kind::NoEntry, "No matching entry found in secure storage"}; }

CredentialError platform_failure(const std::string& message) {
  return {Kind::PlatformFailure, "Platform secure storage failure: " + message};
}

// Failures that mean no Secret Service answered, as opposed to one that refused.
bool unreachable(const GError* error) {
  // A closed stream counts as unreachable, while any other IO error is an ordinary failure.
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_CLOSED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// `connecting`: the failure came while reaching the service at all.
CredentialError storage_error(GError* raw, bool connecting) {
  // Takes ownership of `raw` and frees it on every return.
  ErrorPtr error(raw);
  bool noAccess = connecting || unreachable(error.get());
  // Removes the remote D-Bus error name from the message, leaving readable text.
  g_dbus_error_strip_remote_error(error.get());
  std::string message = error->message ? error->message : "";
  if (noAccess) return {Kind::NoStorageAccess, "Couldn't access platform secure storage: " + message};
  return platform_failure(message);
}

// GLib's validator refuses NUL bytes, which are valid UTF-8: check the runs between them.
bool is_utf8(const char* data, std::size_t length) {
  const char* end = data + length;
  while (data < end) {
    // For "ab\0cd" this validates "ab", skips the NUL, then validates "cd". A trailing NUL sets
    // data to end and ends the loop.
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', end - data));
    const char* stop = nul ? nul : end;
    if (!g_utf8_validate(data, stop - data, nullptr)) return false;
    data = nul ? nul + 1 : end;
  }
  return true;
}

std::optional<CredentialError> check_name(const char* attribute, const std::string& value) {
  auto invalid = [&](const char* reason) {
    return CredentialError{Kind::Invalid, std::string("Attribute ") + attribute + " is invalid: " + reason};
  };
  if (value.empty()) return invalid("must not be empty");
  // Names reach libsecret as C strings, where an embedded NUL would cut them short.
  if (value.find('\0') != std::string::npos) return invalid("must not contain a NUL character");
  if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return invalid("must be UTF-8 text");
  // The limit counts characters, not bytes: "é" is two bytes but one character.
  if (static_cast<std::size_t>(g_utf8_strlen(value.data(), static_cast<gssize>(value.size()))) >
      SecretServiceStore::kMaxNameLength)
    return CredentialError{Kind::TooLong, std::string("Attribute '") + attribute +
                                              "' is longer than platform limit of " +
                                              std::to_string(SecretServiceStore::kMaxNameLength) + " chars"};
  return std::nullopt;
}

// Zero or one item gives nullopt. Two or more make the entry ambiguous, and the message lists the
// D-Bus object path of each.
std::optional<CredentialError> ambiguity(const GList* items) {
  guint count = g_list_length(const_cast<GList*>(items));
  if (count < 2) return std::nullopt;
  std::string list;
  for (const GList* item = items; item; item = item->next) {
    if (!list.empty()) list += ", ";
    list += g_dbus_proxy_get_object_path(G_DBUS_PROXY(item->data));
  }
  return CredentialError{Kind::Ambiguous, "Entry is matched by " + std::to_string(count) + " credentials: " + list};
}

// The service and the item of one entry, if any, looked up afresh for every call.
struct Lookup {
  ServicePtr service;
  TablePtr attributes;
  ItemsPtr items;
  // Valid only when items is non-null. ambiguity has already ruled out a second item.
  SecretItem* only() const { return SECRET_ITEM(items.get()->data); }
};

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string entry) : service_(std::move(service)), entry_(std::move(entry)) {}

  CredentialResult<std::string> get() override {
    // LOAD_SECRETS asks the search to fetch secrets along with the items. An item that still comes
    // back without one is loaded below.
    auto found = lookup(SECRET_SEARCH_LOAD_SECRETS);
    if (auto* error = std::get_if<CredentialError>(&found)) return *error;
    auto& match = std::get<Lookup>(found);
    if (!match.items) return no_entry();

    SecretItem* item = match.only();
    // An item still locked after the search's unlock request is refused.
    if (secret_item_get_locked(item)) return platform_failure("the entry is locked");
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
      GError* raw = nullptr;
      if (!secret_item_load_secret_sync(item, nullptr, &raw)) return storage_error(raw, false);
      value.reset(secret_item_get_secret(item));
      if (!value) return platform_failure("the entry holds no secret");
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // The bytes are returned as text only when they are UTF-8, with NUL bytes allowed.
    if (!is_utf8(data, length)) return CredentialError{Kind::BadEncoding, "Data is not UTF-8 encoded"};
    return std::string(data, length);
  }

  CredentialResult<Done> set(const std::string& secret) override {
    auto found = lookup(SECRET_SEARCH_NONE);
    if (auto* error = std::get_if<CredentialError>(&found)) return *error;
    auto& match = std::get<Lookup>(found);

    // The size is passed explicitly, so a secret containing NUL bytes is kept whole.
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    bool stored;
    // An existing item is overwritten in place. Otherwise a new item goes into the default
    // collection with the same attributes the search used, so the next lookup finds it.
    if (match.items) {
      stored = secret_item_set_secret_sync(match.only(), value.get(), nullptr, &raw);
    } else {
      std::string label = "Quillory: " + entry_;
      stored = secret_service_store_sync(match.service.get(), quillory_schema(), match.attributes.get(),
                                         SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
    }
    if (!stored) return storage_error(raw, false);
    return Done{};
  }

  CredentialResult<Done> remove() override {
    auto found = lookup(SECRET_SEARCH_NONE);
    if (auto* error = std::get_if<CredentialError>(&found)) return *error;
    auto& match = std::get<Lookup>(found);
    if (!match.items) return no_entry();
    GError* raw = nullptr;
    if (!secret_item_delete_sync(match.only(), nullptr, &raw)) return storage_error(raw, false);
    return Done{};
  }

 private:
  CredentialResult<Lookup> lookup(SecretSearchFlags extra) {
    GError* raw = nullptr;
    // OPEN_SESSION sets up the session that secret values travel through. Any failure here counts
    // as having no storage access.
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!service) return storage_error(raw, true);
    TablePtr attributes(secret_attributes_build(quillory_schema(), "service", service_.c_str(), "entry",
                                                entry_.c_str(), nullptr));
    // SEARCH_ALL returns every match instead of just one, so duplicates can be detected. UNLOCK
    // asks the service to unlock locked matches.
    GList* items = secret_service_search_sync(service.get(), quillory_schema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra),
                                              nullptr, &raw);
    // The error is checked through `raw`, because a null list is also the normal answer when
    // nothing matches. In that case items stays null.
    if (raw) return storage_error(raw, false);
    ItemsPtr found(items);
    if (auto error = ambiguity(found.get())) return *error;
    return Lookup{std::move(service), std::move(attributes), std::move(found)};
  }

  std::string service_;
  std::string entry_;
};

}  // namespace

// Names are checked only here, so each entry's lookup passes them straight to libsecret.
CredentialResult<std::unique_ptr<CredentialEntry>> SecretServiceStore::open(const std::string& service,
                                                                            const std::string& entry) {
  if (auto error = check_name("service", service)) return *error;
  if (auto error = check_name("entry", entry)) return *error;
  return std::unique_ptr<CredentialEntry>(std::make_unique<SecretServiceEntry>(service, entry));
}

}  // namespace quillory
