// nexa-cim: asks the provider library for instances through the embedded
// broker, against the active host, and prints them as MOF or JSON.

#include "broker/Broker.h"
#include "broker/ClientView.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "tools/nexa-cim/InvokeMethod.h"
#include "tools/nexa-cim/CheckSchema.h"
#include "tools/nexa-cim/Classes.h"
#include "tools/nexa-cim/CaptureRoot.h"
#include "tools/nexa-cim/DumpHost.h"
#include "tools/nexa-cim/Help.h"
#include "tools/nexa-cim/Hints.h"
#include "tools/nexa-cim/Output.h"
#include "tools/nexa-cim/Failure.h"
#include "tools/nexa-cim/PathText.h"
#include "tools/nexa-cim/PropertyNames.h"
#include "tools/nexa-cim/Render.h"
#include "tools/nexa-cim/Terminal.h"
#include "tools/nexa-cim/Views.h"
#include "tools/nexa-cim/Watch.h"

#include <CLI/CLI.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <map>
#include <optional>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace nexa;

using tool::Failure;
using tool::kBadInput;
using tool::kNoLibrary;
using tool::kRequestFailed;

// The namespace mof/ registers every class in: the one the library serves.
constexpr const char* kServedNamespace = "root/cimv2";
// --host - reads at most this much: a generated host of 30000 objects of
// each kind fits.
constexpr std::size_t kMaxHostInput = std::size_t{256} << 20;

// Serves three purposes: it is the file name joined to each candidate folder, the name shown in
// "give the path of" messages, and the name `loadedBroker` reopens with `dlopen` to check for the
// factory mark.
constexpr const char* kLibraryName = "libnexa_providers.so";
// A factory every build of the library exports.
constexpr const char* kLibraryMark = "NEXA_Service_Create_MethodMI";

// Passed to `app.footer` in `main`, so CLI11 prints it after the generated option list whenever
// help is shown.
constexpr const char* kFooter = R"(Output:
  ei, gi, ai and ri print each instance in MOF syntax behind its object path
  as a comment; ein, ain and rin print one object path per line. With
  --output json (or --json), the instance verbs print an array of
  {"path", "properties"} objects and the name verbs an array of path strings.
  --output table prints one row per instance and a column per property (the
  --properties ones when given; array elements separated by ", "), or one row
  per path and a column per key; --output csv the same as CSV (a cell that a
  spreadsheet would run as a formula, such as =1+1, as "'=1+1"; numbers such
  as -42 stay as they are). --count prints only the number of instances or
  paths. On a terminal, table starts with the class's useful columns, cuts
  cells to the terminal's width (ending in ~, said once on stderr) and pages
  an answer longer than the screen through $PAGER (split on blanks, no
  shell; default less -FRX); on a pipe it prints everything. --no-headings
  leaves out the heading line of table and csv. --where PROP=VALUE and
  --where PROP!=VALUE (repeatable, all must hold) keep what prints so: any
  property for ei, ai and ri, the keys for ein, ain and rin, the columns of
  vm-map.
  summary prints the host's storage as a tree: adapter -> LUN -> path with
  states, sizes as lsblk prints them (256G, 465.8G), SMART health as a word,
  then the datastores and their disks; --json the same tree. vm-map calls
  GetVMToDeviceMapping as cm does (access value, --access-file) and prints
  its lines as a table of VM, UUID, ConfigFile and LUN.
  classes lists the classes the library serves and their kinds of provider
  (a base class such as NEXA_SCSIAdapter is served through its subclasses);
  describe CLASS shows the keys, properties and methods the schema declares,
  each with its Description and qualifiers (units, value meanings, formats).
  ai and ain take --assoc-class, --result-class, --role and --result-role;
  ri and rin take --result-class (the association class) and --role.
  A --properties name that the class and its subclasses do not declare, and
  a role that the associations do not have, answer as in a broker (the name
  ignored, nothing found), with a warning on stderr that names the nearest
  property or the roles there are.
  With --all-properties, ei and gi also print the properties of the class
  that the provider left unset, as NULL (JSON null), after the provider's
  own: a WBEM client sees them so through a broker. A property list still
  limits them to the listed properties and the keys.
  A gi that finds no instance fails with CMPI_RC_ERR_NOT_FOUND.
  cm prints "ReturnValue = ...;" and one "Name = ...;" line per output
  argument; with --json, {"returnValue", "outArgs"}. A method that takes
  Signature and is given none gets the access value from --access-file, or
  from the file the library is configured with. With --access-file, the
  library in this process checks Signature against that file too, not its
  configured one: such a call proves only that file's value. A missing file
  is answered with the commands that make it (umask 077; echo VALUE > FILE).
  watch prints each NEXA_AdapterIndication in MOF syntax as it arrives; with
  --json, one {"path", "properties"} object per line.
  dump-host writes the host in use (--host, else the demo host) as a host
  description that --host loads back, e.g. to attach to a bug report.
  --output FILE makes a new file of mode 0600 (it holds serials, WWNs and
  addresses) in place of a regular file; anything else there is refused.
  capture-root FOLDER copies what the Linux host reads of this machine (sysfs
  and procfs files and links, each filesystem's usage, smartctl's answer for
  each local disk, the PCI ID database, libvirt's domains with the device
  links their disks name) into a new folder, mode 0700; --host linux:FOLDER
  then answers as --host linux did here, virtual machines included, e.g. in
  a bug report. A disk image is kept as an empty file of its name.
  raise prints nothing: the event goes to the provider that reads the FIFO,
  and the indication to the broker's subscribers.

Log:
  The library logs to syslog, and its error lines also go to stderr, each
  behind its priority ("err: ..."): they say why an answer lacks an object or
  a property. --log LEVEL (debug, info, warning or warn, err or error) prints
  the lines at that priority or more severe instead, e.g.
  "debug: Loading NEXA_InstanceMI"; --quiet prints none. The instance
  factories' trace line ("--- _Create_InstanceMI() ...") is shown with debug
  only. When an answer needs a source this machine lacks (smartctl, libvirt,
  root's rights), one line says so and what to do, at any --log level but
  --quiet.

Paths:
  Object paths may be copied from WBEM clients: a scheme, host and port
  before the namespace (http://host:5988/root/cimv2:CLASS...,
  127.0.0.1:5988/root/cimv2:..., //host/root/cimv2:...) are ignored, a path
  without a host may start with / (/root/cimv2:CLASS..., /:CLASS...), and key
  values may be in single quotes. cm on a class name alone runs on the
  class's only instance. --host - reads the host description from stdin
  (redirected or piped: a terminal is refused).

Provider library:
  Without --library, libnexa_providers.so is looked for in ../lib/nexa-cim,
  then ../lib, relative to the folder that holds this executable.

Exit status:
  0 success, 1 the request failed (CMPI return code and message on stderr),
  2 bad input (arguments, an unknown class or a namespace not served, also
  when the broker finds it, a malformed path, an unusable host file),
  3 the provider library cannot be found or loaded, or is not ours.)";

// Builds the two default places for the library from the executable's own path, in the order they
// are tried. For example, `/opt/nexa/bin/nexa-cim` yields
// `/opt/nexa/lib/nexa-cim/libnexa_providers.so`, then `/opt/nexa/lib/libnexa_providers.so`.
std::vector<fs::path> libraryCandidates() {
    std::error_code ec;
    // `read_symlink` on `/proc/self/exe` gives the real executable even when the tool was started
    // through a symlink or a relative path.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, no candidates are returned, and `findLibrary` then fails with
    // an empty "looked for" list, which still exits with `kNoLibrary`.
    if (ec) return {};
    // The first `parent_path` drops the file name and the second drops its folder (usually `bin`),
    // giving the install prefix.
    const fs::path prefix = exe.parent_path().parent_path();
    return {prefix / "lib" / "nexa-cim" / kLibraryName, prefix / "lib" / kLibraryName};
}

// Resolves the library path that `loadedBroker` hands to the broker. An explicit `--library` is
// only tested for existence and is never replaced by a default. Otherwise the first existing
// candidate wins. Both failures throw `Failure` with `kNoLibrary`, so the process exits with
// status 3.
std::string findLibrary(const std::string& requested) {
    if (!requested.empty()) {
        // A `--library` path that exists but is not the right library gets past this check; the
        // `dlsym` test in `loadedBroker` catches it.
        if (!fs::exists(requested)) throw Failure{kNoLibrary, "provider library not found: " + requested};
        return requested;
    }
    std::string looked;
    for (const auto& candidate : libraryCandidates()) {
        if (fs::exists(candidate)) return candidate.string();
        // Collects every candidate tried, joined with ", ", so the error names each place that was
        // searched.
        looked += (looked.empty() ? "" : ", ") + candidate.string();
    }
    throw Failure{kNoLibrary, "provider library not found (looked for " + looked + "); use --library PATH"};
}

// Maps the parser's `invalid_argument` onto exit status 2. Any other exception passes through and
// reaches `runOnce` as a request failure.
broker::ObjectPath parsePath(const std::string& text) {
    try {
        return tool::parseUserPath(text);
    } catch (const std::invalid_argument& e) {
        throw Failure{kBadInput, e.what()};
    }
}

// Looks the name up in the built-in schema, which every command uses. The returned reference
// points into that schema, not into a copy. The error text comes from `unknownClassMessage`, which
// is given the whole schema, so it can draw on the declared class names.
const broker::ClassDecl& knownClass(const std::string& name) {
    const broker::ClassDecl* cls = broker::Schema::builtIn().findClass(name);
    if (!cls) throw Failure{kBadInput, tool::unknownClassMessage(broker::Schema::builtIn(), name)};
    return *cls;
}

// The host description on standard input, bounded: a pipe has no size to
// check beforehand.
std::string hostFromStandardInput() {
    // Grows only by what each read returns, so a short pipe costs only its own size.
    std::string text;
    // A 64 KiB buffer on the stack, reused for every read.
    char chunk[1 << 16];
    ssize_t n = 0;
    // `read` returns 0 only at end of input, which ends the loop; negative values are errors and
    // positive values are byte counts.
    while ((n = ::read(STDIN_FILENO, chunk, sizeof chunk)) != 0) {
        if (n < 0) {
            // A read interrupted by a signal is retried instead of failing the command.
            if (errno == EINTR) continue;
            throw Failure{kBadInput, std::string("cannot read the host description from standard input: ") +
                                         std::strerror(errno)};
        }
        // The limit is checked before appending, so the text never exceeds `kMaxHostInput`. With
        // the 256 MiB bound, text 10 bytes short of the limit plus a full 65536-byte chunk fails
        // here, even though earlier chunks fitted.
        if (text.size() + static_cast<std::size_t>(n) > kMaxHostInput)
            throw Failure{kBadInput, "the host description on standard input exceeds " +
                                         std::to_string(kMaxHostInput >> 20) + " MiB; give it as --host FILE"};
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// Puts the host that providers will read into the registry. This must happen before the library is
// loaded, and `dump-host` calls it on its own without any library. Every failure here becomes exit
// status 2.
void installHost(const std::string& hostFile) {
    // "demo" names the built-in host, as leaving --host out does; ./demo is a file.
    if (hostFile.empty() || hostFile == "demo") {
        // The demo host is installed directly and cannot fail, so it needs no `try` block.
        registry::install(sim::demoHost());
        return;
    }
    if (hostFile == "-") {
        // Nothing would come until the user typed a description and ^D.
        if (::isatty(STDIN_FILENO) == 1)
            throw Failure{kBadInput, "--host -: standard input is a terminal: give --host FILE, or redirect it"};
        const std::string text = hostFromStandardInput();
        try {
            // The JSON is parsed into a `HostModel` and shared as a const pointer. Any parse or
            // model exception is rewrapped below as bad input.
            registry::install(std::make_shared<const model::HostModel>(sim::loadHostJson(text, "standard input")));
        } catch (const std::exception& e) {
            throw Failure{kBadInput, std::string("cannot use host description: ") + e.what()};
        }
        return;
    }
    // `rfind` with position 0 is a prefix test, so "linux:/captured" counts as the Linux host
    // while "linuxhost.json" does not. The match is case-sensitive, which the hint below relies
    // on.
    const bool linuxHost = hostFile == "linux" || hostFile.rfind("linux:", 0) == 0;
    try {
        // Every other value, including "linux" and "linux:FOLDER", goes through `useHost`.
        // `linuxHost` only chooses the wording of the error.
        registry::useHost(hostFile);
    } catch (const std::exception& e) {
        std::string message =
            std::string(linuxHost ? "cannot read the Linux host: " : "cannot use host file: ") + e.what();
        // "Linux" or "LINUX:/captured" meant the Linux host, unless such a file exists.
        std::error_code ec;
        // Suggests the lower-case spelling only when no such file exists and the first five
        // characters equal "linux" ignoring case, followed by nothing or a colon. For example,
        // "LINUX:/cap" fails, then becomes "did you mean --host linux:/cap?". `substr(0, 5)` is
        // safe on shorter names because it stops at the end of the string.
        if (!linuxHost && !fs::exists(hostFile, ec) && broker::equalsNoCase(hostFile.substr(0, 5), "linux") &&
            (hostFile.size() == 5 || hostFile[5] == ':'))
            message += "; did you mean --host linux" + hostFile.substr(5) + "?";
        throw Failure{kBadInput, message};
    }
}

// Filled by CLI11 in `main`, with `verb`, `hasProperties` and `logThreshold` set after parsing. It
// is then read without change by `run`, `loadedBroker` and `neededSources`. The association verbs,
// `cm`, `watch` and the class commands all bind their positional argument to the same `target`.
struct Options {
    std::string verb;
    std::string target;  // class name or object path
    std::string hostFile;
    std::string library;
    // Kept equal to `kServedNamespace` by default. Any other value is still passed to the broker,
    // which reports the namespace as not served.
    std::string nameSpace = "root/cimv2";
    std::vector<std::string> properties;
    // Separates `--properties ""` (keys only, an empty list) from no `--properties` at all (every
    // property). An empty `properties` vector alone cannot tell the two apart.
    bool hasProperties = false;
    std::vector<std::string> where;  // PROP=VALUE or PROP!=VALUE, all must hold
    bool noHeadings = false;
    bool json = false;
    bool allProperties = false;
    tool::MethodCall call;
    // Shared by `ai`/`ain` and `ri`/`rin`. For the reference verbs, `resultClass` holds the
    // association class and `assocClass` and `resultRole` stay empty.
    broker::Broker::AssociationFilter association;
    bool strict = false;  // check-schema: unproduced properties fail too
    tool::WatchOptions watch;
    tool::DumpHostOptions dumpHost;
    tool::CaptureRootOptions captureRoot;
    tool::RaiseOptions raise;
    tool::OutputOptions output;
    std::string helpTopic;
    // Holds a syslog priority such as `LOG_ERR`. It is passed to `mirrorToStderr`, and again by
    // `getLackingKeys` when it restores mirroring.
    int logThreshold = LOG_ERR;  // the library's lines shown on stderr; -1: none
};

// A broker on the chosen host with the provider library loaded.
std::unique_ptr<broker::Broker> loadedBroker(const Options& opt, bool collectChecks) {
    // The host must be in place before a provider first asks for it.
    installHost(opt.hostFile);
    // Only `kServedNamespace` is registered, while `defaultNamespace` follows `-n`. This is how a
    // wrong namespace reaches the broker and is answered as not served.
    broker::BrokerOptions brokerOptions;
    brokerOptions.defaultNamespace = opt.nameSpace;
    brokerOptions.namespaces = {kServedNamespace};
    // True only for `check-schema`, whose report is built from what the broker collects.
    brokerOptions.collectChecks = collectChecks;
    // The schema is the same built-in one the tool uses for its own checks, so the tool's warnings
    // and the broker's answers agree on classes.
    auto cimBroker = std::make_unique<broker::Broker>(broker::Schema::builtIn(), brokerOptions);
    // The library is searched for after the host is installed, so a bad `--host` is reported as
    // exit status 2 even when the library is also missing.
    const std::string library = findLibrary(opt.library);
    try {
        cimBroker->loadProviderLibrary(library);
    } catch (const std::exception& e) {
        throw Failure{kNoLibrary, e.what()};
    }
    // Any shared object loads; without our factories every request would
    // only fail as a request.
    const std::unique_ptr<void, int (*)(void*)> handle(::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), &::dlclose);
    // A null handle or a missing factory symbol both exit with status 3 before any request is
    // made.
    if (!handle || ::dlsym(handle.get(), kLibraryMark) == nullptr)
        throw Failure{kNoLibrary, library + " is not the NEXA provider library (it has no " + kLibraryMark +
                                      "); give the path of " + kLibraryName};
    return cimBroker;
}

// Verbs that start from one object: gi, the association verbs and cm.
bool takesObjectPath(const std::string& verb) {
    // `watch` is absent, so it counts as a class verb here. `cm` is listed but also accepts a bare
    // class name; `run` handles that case separately.
    return verb == "gi" || verb == "ai" || verb == "ain" || verb == "ri" || verb == "rin" || verb == "cm";
}

// Verbs that answer object paths rather than instances.
bool answersPaths(const std::string& verb) { return verb == "ein" || verb == "ain" || verb == "rin"; }

// Verbs whose answer is a list of instances or paths.
bool answersList(const std::string& verb) {
    // `gi` is included, so `--count` and `--output table` accept it. `run` still rejects `--where`
    // on `gi`.
    return verb == "ei" || verb == "gi" || verb == "ai" || verb == "ri" || answersPaths(verb);
}

// What is wrong with the keys of a path that found nothing, if anything.
void explainKeys(const broker::ObjectPath& path, const broker::ClassDecl& cls) {
    // Prints nothing when `keyProblems` finds the keys in order, so it can be called after any
    // failed or empty answer without adding noise.
    const std::string problems = tool::keyProblems(path, cls, broker::Schema::builtIn());
    if (!problems.empty()) std::cerr << "nexa-cim: " << problems << "\n";
}

// A method on a class name alone runs on the class's one instance, as
// pywbemcli does; with none or several the user must choose.
broker::ObjectPath onlyInstance(broker::Broker& cimBroker, const broker::ObjectPath& classPath) {
    // Used both for `cm` on a bare class and by `vm-map`. A failed enumeration throws the
    // request's own failure rather than the "needs one path" message.
    const broker::Result names = cimBroker.enumerateInstanceNames(classPath);
    if (!names.ok()) throw tool::requestFailure(names);
    // With exactly one name, that path is returned with the keys the broker gave it. With 0 or 2
    // names, the message reports "has 0" or "has 2".
    if (names.paths.size() == 1) return names.paths.front();
    throw Failure{kBadInput, "cm needs the object path of one instance; " + classPath.className + " has " +
                                 std::to_string(names.paths.size()) + ": list them with nexa-cim ein " +
                                 classPath.className + " and give one"};
}

// The classes whose properties an answer holds: the class asked for and its
// subclasses (an enumeration answers their instances, with their own
// properties), the result class of an association verb, else those of the
// instances.
std::vector<const broker::ClassDecl*> answeredClasses(const Options& opt, const broker::ClassDecl& cls,
                                                      const broker::Result& result) {
    // Feeds `warnUndeclared` and the key check for `--where`. Each call recomputes the list from
    // the verb and answer.
    const broker::Schema& schema = broker::Schema::builtIn();
    // A get-instance answers only the class named in its path, so subclasses are not consulted.
    if (opt.verb == "gi") return {&cls};
    if (!takesObjectPath(opt.verb)) {
        std::vector<const broker::ClassDecl*> classes{&cls};
        // For `ei` and `ein`, every descendant is added after the class itself. A property
        // declared only by a subclass is therefore not reported as undeclared.
        for (const broker::ClassDecl* sub : schema.descendants(cls)) classes.push_back(sub);
        return classes;
    }
    // `run` has already checked this name with `knownClass`, so the lookup finds it. For
    // `ri`/`rin`, this is the association class, whose instances those verbs return.
    if (!opt.association.resultClass.empty()) return {schema.findClass(opt.association.resultClass)};
    std::vector<const broker::ClassDecl*> classes;
    // Without a result class, the classes come from what was actually answered, deduplicated in
    // order of first appearance. An empty answer yields an empty list, and the warnings then stay
    // silent.
    for (const auto& instance : result.instances) {
        const broker::ClassDecl* answered = schema.findClass(instance.path.className);
        if (answered && std::find(classes.begin(), classes.end(), answered) == classes.end())
            classes.push_back(answered);
    }
    return classes;
}

// A broker ignores a name the class does not declare: a typing error would
// silently show less. The nearest declared name is suggested.
void warnUndeclared(const std::vector<std::string>& names, const std::vector<const broker::ClassDecl*>& classes,
                    const Options& opt, const char* option = "--properties") {
    // No classes means nothing to compare against, so no warning is printed.
    if (classes.empty()) return;
    const broker::Schema& schema = broker::Schema::builtIn();
    std::string classNames;
    // An enumeration over a class with subclasses is worded "X and its subclasses declare". The
    // other verbs name each answered class, joined with ", ".
    if (!takesObjectPath(opt.verb) && classes.size() > 1) {
        classNames = classes.front()->name + " and its subclasses declare";
    } else {
        for (const auto* cls : classes) classNames += (classNames.empty() ? "" : ", ") + cls->name;
        classNames += " declares";
    }
    std::vector<std::string> known;
    // Builds the union of property names across the classes, without duplicates, in order of first
    // appearance. It is the pool that `nearestName` picks its suggestion from.
    for (const auto* cls : classes)
        for (const broker::PropertyDecl* p : schema.properties(*cls))
            if (std::find(known.begin(), known.end(), p->name) == known.end()) known.push_back(p->name);
    // Which names count as undeclared is left to `undeclaredProperties`; this function only words
    // the warning. The answer is never changed here.
    for (const std::string& name : tool::undeclaredProperties(names, classes, schema)) {
        std::cerr << "nexa-cim: warning: " << option << ": " << classNames << " no property " << name;
        if (const auto near = tool::nearestName(name, known)) std::cerr << "; did you mean " << *near << "?";
        std::cerr << "\n";
    }
}

// A role the associations do not have answers nothing, as a broker does;
// the tool says which roles there are.
void warnUnknownRoles(const Options& opt, const broker::ClassDecl& source) {
    const auto& filter = opt.association;
    // For `ai`/`ain`, roles are looked up through `--assoc-class`. For `ri`/`rin`, through
    // `--result-class`, which names the association class for those verbs.
    const bool associators = opt.verb == "ai" || opt.verb == "ain";
    const std::string& assocClass = associators ? filter.assocClass : filter.resultClass;
    const std::vector<std::string> roles =
        tool::associationRoles(broker::Schema::builtIn(), source, assocClass);
    // Empty roles are skipped, and a role matching any known role ignoring case passes. Otherwise
    // one warning lists the roles found, or omits the list when there are none.
    const auto check = [&](const char* option, const std::string& role) {
        if (role.empty()) return;
        if (std::any_of(roles.begin(), roles.end(), [&](const std::string& r) { return broker::equalsNoCase(r, role); }))
            return;
        std::string list;
        for (const auto& r : roles) list += (list.empty() ? "" : ", ") + r;
        std::cerr << "nexa-cim: warning: " << option << " " << role << ": the associations of " << source.name
                  << (assocClass.empty() ? "" : " through " + assocClass) << " have no such role"
                  << (list.empty() ? std::string() : " (roles: " + list + ")") << "\n";
    };
    check("--role", filter.role);
    // `--result-role` exists only on the associator verbs, so it is checked only there.
    if (associators) check("--result-role", filter.resultRole);
}

// A get-instance whose path lacks keys fails the library's filter check,
// which logs why and then "Unhandled Exception" for the not-found status it
// raises itself. The tool names the missing keys after the answer, so that
// second line would only alarm: the lines are held during the request and
// logged again without it.
broker::Result getLackingKeys(broker::Broker& cimBroker, const broker::ObjectPath& ref,
                              broker::PropertyList propertyList, int logThreshold) {
    // Lines are copied out of the capture while it is still alive, because it ends with the block.
    std::vector<nexa::LogCapture::Line> lines;
    broker::Result result;
    // Stops the mirror during the request, so none of the library's lines reach stderr while they
    // are held.
    nexa::mirrorToStderr(-1);
    {
        const nexa::LogCapture capture;
        // `propertyList` was taken by value; it is a pointer into `run`'s `requested` vector,
        // which outlives this call.
        result = cimBroker.getInstance(ref, propertyList);
        lines = capture.lines();
    }
    // Mirroring is restored before the replay, so the replayed lines reach stderr at the user's
    // threshold.
    nexa::mirrorToStderr(logThreshold);
    for (const auto& line : lines) {
        // Only this exact text at exactly `LOG_ERR` is dropped. `LOG_PRI` masks off the facility
        // bits, so a facility in the stored priority does not stop the match. Every other line,
        // including the filter's reason, is logged again.
        if (LOG_PRI(line.priority) == LOG_ERR && line.text == "Exception in getInstances(): Unhandled Exception")
            continue;
        nexa::log(line.priority, "%s", line.text.c_str());
    }
    return result;
}

// Builds a path with a class and namespace but no keys. The broker then treats it as a whole
// class, as the enumerations here need.
broker::ObjectPath classPath(const Options& opt, const std::string& className) {
    broker::ObjectPath path;
    path.nameSpace = opt.nameSpace;
    path.className = className;
    return path;
}

std::vector<broker::Instance> allInstances(broker::Broker& cimBroker, const Options& opt, const std::string& className) {
    // A null property list asks for every property. A failed enumeration throws, so a summary
    // never prints with a missing section.
    broker::Result result = cimBroker.enumerateInstances(classPath(opt, className), nullptr);
    if (!result.ok()) throw tool::requestFailure(result);
    return std::move(result.instances);
}

// The host's storage as a tree, from the same providers every verb asks.
// A table on a terminal fits its width and starts with the useful columns;
// on a pipe it is printed whole.
struct Screen {
    // Stays empty unless the format is table and stdout is a terminal. `show` prints unpaged
    // whenever it is empty.
    std::optional<tool::TerminalSize> size;
    tool::TableLayout layout;
};

// Must be called before rendering. The renderers receive `&screen.layout`, read its width and
// default columns, and record `cutCells` in it.
Screen screenFor(const Options& opt, tool::OutputFormat format) {
    Screen screen;
    // Headings are set for every format; only the width and column choice depend on a terminal.
    screen.layout.headings = !opt.noHeadings;
    if (format != tool::OutputFormat::Table) return screen;
    screen.size = tool::terminalSize(STDOUT_FILENO);
    if (screen.size) {
        screen.layout.width = screen.size->columns;
        // A terminal table starts with the class's chosen columns. A pipe gets every column,
        // because `defaultColumns` stays false there.
        screen.layout.defaultColumns = true;
    }
    return screen;
}

// The answer on standard output; on a terminal through the pager when it is
// longer than the screen, after saying once what was cut.
void show(const std::string& text, const Screen& screen) {
    // `cutCells` is only filled in by the renderer, so `show` must come after `renderPaths`,
    // `renderInstances` or the table functions. The note goes to stderr, so piped stdout stays
    // clean.
    if (screen.layout.cutCells != 0)
        std::cerr << "nexa-cim: note: " << screen.layout.cutCells << " cell(s) cut to fit the terminal's "
                  << screen.layout.width << " columns, ending in ~; --output csv or a pipe prints them whole\n";
    if (!screen.size) {
        std::cout << text << std::flush;
        return;
    }
    // The pager is chosen by `pagerCommand` from `$PAGER`, which may be unset (a null pointer).
    // The screen's row count decides whether the text is long enough to page.
    tool::showPaged(text, screen.size->rows, tool::pagerCommand(std::getenv("PAGER")), std::cout);
}

// Makes six enumerations before printing anything, so a failure in any one throws and prints
// nothing. The function itself always returns 0.
int printSummary(broker::Broker& cimBroker, const Options& opt, tool::OutputFormat format) {
    tool::HostStorage storage;
    storage.adapters = allInstances(cimBroker, opt, "NEXA_SCSIAdapter");
    storage.devices = allInstances(cimBroker, opt, "NEXA_SCSIDevice");
    // Local devices are merged into the same device list as SAN devices, so the tree places both
    // kinds under their adapters.
    for (auto& local : allInstances(cimBroker, opt, "NEXA_SCSILocalDevice")) storage.devices.push_back(std::move(local));
    storage.paths = allInstances(cimBroker, opt, "NEXA_SCSIPath");
    storage.smart = allInstances(cimBroker, opt, "NEXA_SCSILocalDeviceSMART");
    storage.datastores = allInstances(cimBroker, opt, "NEXA_Datastore");
    // Only JSON and text are handled here, because `run` rejects table and CSV for `summary`
    // before any broker is loaded.
    if (format == tool::OutputFormat::Json)
        std::cout << tool::dumpJson(tool::summaryJson(storage)) << "\n";
    else
        std::cout << tool::summaryText(storage);
    std::cout << std::flush;
    return 0;
}

// GetVMToDeviceMapping's lines as a table, through the method and its
// access value as cm calls it.
int printVmMap(broker::Broker& cimBroker, const Options& opt, tool::OutputFormat format,
               const std::vector<tool::WhereTerm>& where) {
    // `knownClass` is used for its declaration, which `callMethod` takes alongside the path.
    const broker::ClassDecl& service = knownClass("NEXA_Service");
    const broker::ObjectPath path = onlyInstance(cimBroker, classPath(opt, service.name));
    // A fresh `MethodCall` carries only the method name and `--access-file`. Any other `cm`
    // arguments parsed into `opt.call` do not reach this call.
    tool::MethodCall call;
    call.method = "GetVMToDeviceMapping";
    call.accessFile = opt.call.accessFile;
    broker::Result result;
    // A nonzero status from the call becomes the command's exit status. `callMethod` has already
    // written its message to stderr.
    if (const int status = tool::callMethod(cimBroker, path, service, call, std::cerr, result); status != 0)
        return status;
    std::vector<std::string> lines;
    // A missing, NULL or non-array `VMToDeviceMappings` yields no lines. `vmMapRows` then gives
    // only the heading row, and nothing prints below.
    if (const broker::Value* mappings = broker::findValue(result.outArgs, "VMToDeviceMappings");
        mappings && !mappings->isNull && mappings->isArray)
        for (const auto& element : mappings->elements()) lines.push_back(tool::cellText(element));
    std::size_t odd = 0;
    std::vector<std::string> unknown;
    // `vmMapRows` counts lines that do not split into four fields in `odd`. `keepRows` applies
    // `--where` and lists in `unknown` any column names it does not know. Row 0 of `rows` is the
    // heading row, which the code below relies on.
    const auto rows = tool::keepRows(tool::vmMapRows(lines, odd), where, unknown);
    if (odd != 0)
        std::cerr << "nexa-cim: warning: " << odd << " line(s) of GetVMToDeviceMapping are not four fields; "
                  << "shown whole under VM\n";
    for (const auto& name : unknown)
        std::cerr << "nexa-cim: warning: --where: vm-map has no column " << name << " (VM, UUID, ConfigFile, LUN)\n";
    if (format == tool::OutputFormat::Json) {
        tool::Json array = tool::Json::array();
        // Each data row becomes an object keyed by the heading cells. For example, heading {VM,
        // UUID, ConfigFile, LUN} and one row give a one-element array with those four keys.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            tool::Json entry = tool::Json::object();
            for (std::size_t c = 0; c < rows[0].size(); ++c) entry[rows[0][c]] = rows[r][c];
            array.push_back(std::move(entry));
        }
        // JSON is tested before `--count`, so with both given, the array prints and the count does
        // not.
        std::cout << tool::dumpJson(array) << "\n" << std::flush;
        return 0;
    }
    if (opt.output.count) {
        // The heading row is not counted: rows of size 3 print 2.
        std::cout << rows.size() - 1 << "\n" << std::flush;
        return 0;
    }
    // When no data row survives, nothing is printed at all, not even the heading line.
    if (rows.size() == 1) return 0;
    Screen screen = screenFor(opt, format);
    const std::string text = format == tool::OutputFormat::Csv ? tool::csvTable(rows, &screen.layout)
                                                               : tool::alignedTable(rows, &screen.layout);
    show(text, screen);
    return 0;
}

// Checks every combination of flags and verb first, so bad input exits with status 2 before any
// host or library is touched. It then dispatches: class commands, `dump-host`, `capture-root` and
// `raise` need no broker. `check-schema`, `summary` and `vm-map` load one after their own checks.
// The remaining verbs parse the path, build the property lists, load the broker, make one request,
// then warn, filter and print.
int run(const Options& opt) {
    // `--json` and `--output` are merged here into one format; `outputFormat` decides how they
    // combine.
    const tool::OutputFormat format = tool::outputFormat(opt.output, opt.json);
    const bool tabular = format == tool::OutputFormat::Table || format == tool::OutputFormat::Csv;
    // `summary` passes this test on purpose; it gets its own "it is a tree" message further down.
    if (tabular && !answersList(opt.verb) && opt.verb != "classes" && opt.verb != "vm-map" && opt.verb != "summary")
        throw Failure{kBadInput, "--output " + opt.output.format +
                                     " applies to ei, ein, gi, ai, ain, ri, rin, classes and vm-map, not to " + opt.verb};
    if (opt.noHeadings && !tabular)
        throw Failure{kBadInput, "--no-headings applies to --output table and csv"};
    if (opt.output.count && !answersList(opt.verb) && opt.verb != "vm-map")
        throw Failure{kBadInput, "--count applies to ei, ein, gi, ai, ain, ri, rin and vm-map, not to " + opt.verb};
    // These answer from the built-in schema alone, so neither `--host` nor `--library` is read for
    // them.
    if (opt.verb == "classes" || opt.verb == "describe" || opt.verb == "class-names" || opt.verb == "property-names" ||
        opt.verb == "method-names")
        return tool::runClassCommand(opt.verb, opt.target, format, std::cout, std::cerr, opt.call.method);
    if (opt.verb == "dump-host") {
        // Only the host is installed here; no broker or library is loaded, so the dump works
        // without the library.
        installHost(opt.hostFile);
        return tool::dumpHost(registry::activeHost()->whole(), opt.dumpHost, std::cout, std::cerr);
    }
    if (opt.verb == "capture-root") return tool::captureRoot(opt.captureRoot, std::cout, std::cerr);
    if (opt.verb == "raise") return tool::raiseEvent(opt.raise, std::cerr);
    if (opt.verb == "check-schema") {
        auto cimBroker = loadedBroker(opt, true);
        // A namespace not served fails every class alike: say it once.
        broker::ObjectPath probe;
        probe.nameSpace = opt.nameSpace;
        probe.className = "NEXA_Service";
        // A namespace that is not served gives `kBadInput` for every class. A single probe of
        // `NEXA_Service` turns that into one failure instead of a report full of identical errors.
        if (const broker::Result r = cimBroker->enumerateInstanceNames(probe); tool::exitStatusOf(r) == kBadInput)
            throw tool::requestFailure(r);
        return tool::printSchemaReport(tool::checkSchema(*cimBroker, opt.nameSpace), opt.strict, std::cout);
    }
    std::vector<tool::WhereTerm> where;
    for (const std::string& text : opt.where) {
        try {
            where.push_back(tool::parseWhere(text));
        } catch (const std::invalid_argument& e) {
            throw Failure{kBadInput, e.what()};
        }
    }
    // `gi` is in `answersList` but is excluded here. `vm-map` is allowed even though it answers
    // rows rather than instances.
    if (!where.empty() && !(answersList(opt.verb) && opt.verb != "gi") && opt.verb != "vm-map")
        throw Failure{kBadInput, "--where applies to ei, ein, ai, ain, ri, rin and vm-map, not to " + opt.verb};
    if (opt.verb == "summary" || opt.verb == "vm-map") {
        if (tabular && opt.verb == "summary")
            throw Failure{kBadInput, "--output " + opt.output.format + " does not apply to summary: it is a tree"};
        const std::unique_ptr<broker::Broker> loaded = loadedBroker(opt, false);
        // The `where` terms parsed above are used only by `vm-map`; `summary` has none, because
        // `--where` is already rejected for it.
        return opt.verb == "summary" ? printSummary(*loaded, opt, format) : printVmMap(*loaded, opt, format, where);
    }
    // Accepts both a bare class name and a full path. The checks below use whether `ref` has keys
    // to decide which form the verb needs.
    broker::ObjectPath ref = parsePath(opt.target);
    if (!takesObjectPath(opt.verb) && !ref.keys.empty())
        throw Failure{kBadInput, opt.verb + " takes a class name, not an object path: " + opt.target};
    if (answersPaths(opt.verb) && opt.allProperties)
        throw Failure{kBadInput, "--all-properties applies to verbs that print properties, not to " + opt.verb};
    // `cm` alone may omit keys; it is resolved through `onlyInstance` once the broker is loaded.
    if (takesObjectPath(opt.verb) && opt.verb != "cm" && ref.keys.empty())
        throw Failure{kBadInput, opt.verb + " needs an object path with keys, such as CLASS.KEY=\"value\""};
    const broker::Schema& schema = broker::Schema::builtIn();
    const broker::ClassDecl* cls = &knownClass(ref.className);
    // Called after the class is known, so each key value can be typed from the class's key
    // declarations before the request.
    tool::retypeKeys(ref, *cls, schema);
    // A path given without a namespace takes the one from `-n`. A namespace written in the path is
    // kept and may differ from `-n`.
    if (ref.nameSpace.empty()) ref.nameSpace = opt.nameSpace;
    const auto& filter = opt.association;
    // A misspelt filter class would only answer nothing.
    for (const std::string* name : {&filter.assocClass, &filter.resultClass})
        if (!name->empty()) knownClass(*name);

    // `propertyNames` turns the raw `--properties` values into a flat list of names; each
    // `--properties` use arrives as one value.
    const std::vector<std::string> properties = tool::propertyNames(opt.properties);
    // The --where properties are asked for too, and left out of the answer
    // again when the list did not name them.
    std::vector<std::string> requested = properties;
    // For example, `--properties Name --where State=OK` asks for {Name, State} but shows {Name}.
    // Names are compared ignoring case, so `--where name=x` adds nothing.
    for (const auto& term : where)
        if (std::none_of(requested.begin(), requested.end(),
                         [&](const std::string& name) { return broker::equalsNoCase(name, term.property); }))
            requested.push_back(term.property);
    // Both lists are pointers into locals that live until `run` returns. Null means no
    // `--properties`, so every property is both asked for and shown.
    const broker::PropertyList propertyList = opt.hasProperties ? &requested : nullptr;
    const broker::PropertyList shownList = opt.hasProperties ? &properties : nullptr;

    // Loaded only after every input check has passed. `watch` and `cm` use the same broker.
    const std::unique_ptr<broker::Broker> loaded = loadedBroker(opt, false);
    broker::Broker& cimBroker = *loaded;
    const bool json = format == tool::OutputFormat::Json;
    if (opt.verb == "watch") return tool::watch(cimBroker, opt.watch, json, std::cout, std::cerr);
    if (opt.verb == "cm") {
        // Checks the method against the schema before `onlyInstance` runs, so an unknown method
        // never causes an enumeration.
        if (!schema.findMethod(*cls, opt.call.method))
            throw Failure{kBadInput, "class " + cls->name + " has no method " + opt.call.method};
        if (ref.keys.empty()) ref = onlyInstance(cimBroker, ref);
        const int status = tool::invokeMethod(cimBroker, ref, *cls, opt.call, json, std::cout, std::cerr);
        // Only a failed request explains the keys; a method that ran and returned a value is left
        // alone.
        if (status == kRequestFailed) explainKeys(ref, *cls);
        return status;
    }
    broker::Result result;
    // At most one request is made. `gi` falls to the last two branches, which differ only in
    // whether the library's log lines are held and filtered.
    if (opt.verb == "ein")
        result = cimBroker.enumerateInstanceNames(ref);
    else if (opt.verb == "ei")
        result = cimBroker.enumerateInstances(ref, propertyList);
    else if (opt.verb == "ai")
        result = cimBroker.associators(ref, filter, propertyList);
    else if (opt.verb == "ain")
        result = cimBroker.associatorNames(ref, filter);
    else if (opt.verb == "ri")
        result = cimBroker.references(ref, filter.resultClass, filter.role, propertyList);
    else if (opt.verb == "rin")
        result = cimBroker.referenceNames(ref, filter.resultClass, filter.role);
    else if (!tool::keyProblems(ref, *cls, schema).empty())
        result = getLackingKeys(cimBroker, ref, propertyList, opt.logThreshold);
    else
        result = cimBroker.getInstance(ref, propertyList);
    // Printed here instead of thrown, so `explainKeys` can add its reasons after the broker's
    // message. The return value is the failure's own status.
    if (!result.ok()) {
        const Failure failure = tool::requestFailure(result);
        std::cerr << "nexa-cim: " << failure.message << "\n";
        if (takesObjectPath(opt.verb)) explainKeys(ref, *cls);
        return failure.status;
    }
    // A successful but empty answer to an object verb most likely means the keys matched nothing,
    // so their problems are shown.
    if (takesObjectPath(opt.verb) && result.instances.empty() && result.paths.empty()) explainKeys(ref, *cls);
    // Only runs when `--properties` was given, and checks the names the user listed, not the added
    // `--where` names.
    if (propertyList) warnUndeclared(properties, answeredClasses(opt, *cls, result), opt);
    if (takesObjectPath(opt.verb) && opt.verb != "gi") warnUnknownRoles(opt, *cls);
    if (!where.empty()) {
        std::vector<std::string> names;
        for (const auto& term : where) names.push_back(term.property);
        warnUndeclared(names, answeredClasses(opt, *cls, result), opt, "--where");
        // A path holds only keys: any other property prints as empty there.
        if (answersPaths(opt.verb)) {
            for (const auto* answered : answeredClasses(opt, *cls, result)) {
                // A null entry is skipped. This can happen only if an answered class name is
                // missing from the schema.
                if (!answered) continue;
                const auto keys = schema.keys(*answered);
                for (const auto& name : names)
                    if (std::none_of(keys.begin(), keys.end(),
                                     [&](const auto* key) { return broker::equalsNoCase(key->name, name); }) &&
                        !tool::undeclaredProperties({name}, {answered}, schema).size())
                        std::cerr << "nexa-cim: warning: --where: " << name << " is no key of " << answered->name
                                  << ": " << opt.verb << " compares keys only (" << opt.verb.substr(0, opt.verb.size() - 1)
                                  << " compares every property)\n";
            }
        }
        // Instances and paths are filtered separately. A verb fills only one of the two lists, so
        // the other filter removes nothing.
        std::erase_if(result.instances, [&](const broker::Instance& i) { return !tool::matches(i, where); });
        std::erase_if(result.paths, [&](const broker::ObjectPath& p) { return !tool::matches(p, where); });
        // The sizes differ only when `--where` added names to `requested`. Those added properties
        // are then removed from each instance so the output matches what `--properties` asked for.
        if (shownList && requested.size() != properties.size()) {
            for (auto& instance : result.instances)
                std::erase_if(instance.properties, [&](const auto& property) {
                    return std::none_of(properties.begin(), properties.end(), [&](const std::string& name) {
                        return broker::equalsNoCase(name, property.first);
                    });
                });
        }
    }

    if (opt.allProperties) {
        // Runs after `--where` filtering and trimming. The NULLs it adds are limited to
        // `shownList`, the listed names plus keys.
        for (auto& instance : result.instances) instance = broker::clientView(instance, schema, shownList);
    }

    Screen screen = screenFor(opt, format);
    std::string out;
    if (opt.output.count) {
        // `--count` counts what survived `--where`. It also skips rendering, so `cutCells` stays 0
        // and no note is printed.
        out = std::to_string(answersPaths(opt.verb) ? result.paths.size() : result.instances.size()) + "\n";
    } else if (answersPaths(opt.verb)) {
        out = tool::renderPaths(result.paths, format, &screen.layout);
    } else {
        out = tool::renderInstances(result.instances, format, shownList, &screen.layout);
    }
    show(out, screen);
    return 0;
}

// What the answer reads besides sysfs and procfs, so that a missing source
// is told only when the answer needed it.
tool::NeededSources neededSources(const Options& opt) {
    tool::NeededSources needed;
    const bool association = opt.verb == "ai" || opt.verb == "ain" || opt.verb == "ri" || opt.verb == "rin";
    const bool instanceVerb = opt.verb == "ei" || opt.verb == "ein" || opt.verb == "gi" || association;
    const auto smart = [](const std::string& name) { return name.find("SMART") != std::string::npos; };
    // The class name is taken up to the first dot. With no dot, `find` returns `npos` and `substr`
    // keeps the whole target. For example, "NEXA_SCSILocalDeviceSMART.DeviceID=\"x\"" gives a name
    // containing "SMART".
    const std::string className = opt.target.substr(0, opt.target.find('.'));
    needed.smart = opt.verb == "summary" ||
                   (instanceVerb && (smart(className) || smart(opt.association.assocClass) ||
                                     smart(opt.association.resultClass))) ||
                   (association && className.find("NEXA_SCSILocalDevice") != std::string::npos);
    // Only `vm-map` and the method it wraps read libvirt. The method name is compared ignoring
    // case, as the broker accepts it.
    needed.libvirt =
        opt.verb == "vm-map" || (opt.verb == "cm" && broker::equalsNoCase(opt.call.method, "GetVMToDeviceMapping"));
    return needed;
}

// The arguments as CLI11 takes them, last first. "--host=" becomes "--host"
// and an empty value: CLI11 would take the next argument as the value.
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at `argc - 1` and stops before index 0, so the program name is left out and the order
    // is reversed.
    for (int i = argc - 1; i > 0; --i) {
        const std::string_view arg = argv[i];
        // Split only when the argument is longer than "--=", starts with "--", and its only "=" is
        // the last character. "--where=A=" is passed through unchanged, because its first "=" is
        // not its last.
        if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
            // The empty value is pushed first so that, in reversed order, it follows its option
            // when CLI11 reads it.
            args.emplace_back();
            args.emplace_back(arg.substr(0, arg.size() - 1));
        } else {
            args.emplace_back(arg);
        }
    }
    return args;
}

}  // namespace

// Declares the options and verbs, some through the `tool` helpers. After parsing, it derives the
// verb and log settings, then runs `run` once inside `runOnce`. Errors from `run` are mapped to
// exit statuses there. When SMART or libvirt may be needed and `--quiet` is not given, the
// library's lines are held during the run and replayed afterwards, so missing sources can be
// hinted at.
int main(int argc, char** argv) {
    CLI::App app{"Query the NEXA CIM providers of this machine or of a simulated host through an embedded broker.",
                 "nexa-cim"};
    app.footer(kFooter);
    // Exactly one verb is required. With none, parsing throws, and the handler below explains the
    // missing verb.
    app.require_subcommand(1);
    // Lets a top-level option such as `--host` or `--json` appear after the verb and still be
    // taken by the main app.
    app.fallthrough();

    Options opt;
    // An empty value would read as "not given" and fall back to the default.
    const auto notEmpty = [](const char* what) {
        // A validator returns an empty string to accept a value, and an error text to reject it.
        // So `--host=` fails with "needs a file name" instead of quietly using the demo host.
        return CLI::Validator(
            [what](const std::string& value) { return value.empty() ? "needs " + std::string(what) : std::string(); },
            "");
    };
    app.add_option("--host", opt.hostFile,
                   "JSON host description (- for standard input), or linux (this machine), linux:FOLDER (a "
                   "captured one) or demo (the built-in demo host, the default)")
        ->check(notEmpty("a file name"));
    app.add_option("--library", opt.library, "provider library to load")->check(notEmpty("a library path"));
    app.add_option("-n,--namespace", opt.nameSpace, "CIM namespace")
        ->capture_default_str()
        ->check(notEmpty("a namespace"));
    // One value per use, split by us: CLI11's own splitting of "," left no
    // value and took the subcommand as the list.
    auto* propertiesOption = app.add_option("--properties", opt.properties,
                                            "comma-separated property list; \"\" or \",\" for the keys only")
                                 ->allow_extra_args(false)
                                 ->type_name("LIST");
    app.add_option("--where", opt.where,
                   "keep only the instances, paths or rows whose PROP prints as VALUE (PROP=VALUE) or not "
                   "(PROP!=VALUE); repeatable, all must hold")
        ->allow_extra_args(false)
        ->type_name("PROP=VALUE");
    app.add_flag("--no-headings", opt.noHeadings, "print the table or CSV without its heading line");
    auto* jsonFlag = app.add_flag("--json", opt.json, "print JSON instead of MOF (the same as --output json)");
    tool::addOutputOptions(app, opt.output, jsonFlag);
    app.add_flag("--all-properties", opt.allProperties,
                 "also print the class's properties the provider left unset, as NULL");
    // syslog's names, and the words people type for the last two.
    const std::map<std::string, int> logLevels{{"debug", LOG_DEBUG},     {"info", LOG_INFO}, {"warning", LOG_WARNING},
                                               {"warn", LOG_WARNING},    {"err", LOG_ERR},   {"error", LOG_ERR}};
    std::string logLevel;
    auto* logOption =
        app.add_option("--log", logLevel,
                       "print the library's log lines at LEVEL (debug, info, warning or warn, err or error) or "
                       "more severe on stderr; default: err")
            ->option_text("LEVEL")
            ->check(CLI::IsMember(logLevels));
    bool quiet = false;
    // Given both `--quiet` and `--log`, CLI11 fails parsing, so the two never have to be
    // reconciled.
    app.add_flag("--quiet", quiet, "print none of the library's log lines on stderr")->excludes(logOption);

    auto* ei = app.add_subcommand("ei", "enumerate instances");
    ei->add_option("CLASS", opt.target, "class name")->required();
    auto* ein = app.add_subcommand("ein", "enumerate instance names");
    ein->add_option("CLASS", opt.target, "class name")->required();
    auto* gi = app.add_subcommand("gi", "get instance");
    gi->add_option("PATH", opt.target, R"(object path, e.g. CLASS.KEY="value",KEY2=12)")->required();
    // The association verbs, with the filters as WBEM command-line clients
    // name them; references take the association class as --result-class.
    const auto associationVerb = [&](const char* name, const char* description, bool associators) {
        auto* verb = app.add_subcommand(name, description);
        verb->add_option("PATH", opt.target, "object path of the source object")->required();
        if (associators) verb->add_option("--assoc-class", opt.association.assocClass, "association class");
        verb->add_option("--result-class", opt.association.resultClass,
                         associators ? "class of the objects returned" : "association class");
        verb->add_option("--role", opt.association.role, "role of the source object");
        if (associators) verb->add_option("--result-role", opt.association.resultRole, "role of the objects returned");
    };
    associationVerb("ai", "associators: the objects associated with PATH", true);
    associationVerb("ain", "associator names", true);
    associationVerb("ri", "references: the association instances that refer to PATH", false);
    associationVerb("rin", "reference names", false);
    tool::addInvokeMethodCommand(app, opt.target, opt.call);
    app.add_subcommand("summary",
                       "the host's storage at a glance: adapter -> LUN -> path with states, sizes as lsblk prints "
                       "them, SMART health, then datastores and their disks");
    auto* vmMap = app.add_subcommand(
        "vm-map", "which virtual machine uses which LUN: VM, UUID, ConfigFile, LUN (GetVMToDeviceMapping as a table)");
    vmMap->add_option("--access-file", opt.call.accessFile,
                      "file holding the access value for Signature (default: the library's configured file)");
    auto* checkSchema = app.add_subcommand(
        "check-schema", "ask for every instance and association, and report what the schema does not match");
    checkSchema->add_flag("--strict", opt.strict,
                          "also fail on a declared property that no instance on the host carries");
    tool::addWatchCommand(app, opt.target, opt.watch);
    tool::addDumpHostCommand(app, opt.dumpHost);
    tool::addCaptureRootCommand(app, opt.captureRoot);
    tool::addRaiseCommand(app, opt.raise);
    tool::addClassCommands(app, opt.target);
    tool::addHelpCommand(app, opt.helpTopic);
    tool::addClassNamesCommand(app);
    tool::addCompletionCommands(app, opt.target, opt.call.method);
    app.set_version_flag("--version", NEXA_VERSION, "print the version and exit");
    std::vector<std::string> levelNames;
    // The level names are passed to the documentation generator, so generated docs list the same
    // words `IsMember` accepts.
    for (const auto& [name, level] : logLevels) levelNames.push_back(name);
    const tool::ToolDocs docs = tool::nexaCimDocs(NEXA_VERSION, levelNames);
    tool::addDocumentationFlags(app, docs);
    tool::addVerbHelp(app);

    try {
        // Parses the rewritten, reversed list built by `arguments`, not `argv` itself.
        app.parse(arguments(argc, argv));
    } catch (const CLI::ParseError& e) {
        // No verb met: a word that names none, or no word at all.
        const bool noVerb = e.get_name() == "RequiredError" || e.get_name() == "ExtrasError";
        if (noVerb && app.get_subcommands().empty()) {
            // A negative status from `explainMissingVerb` means it had nothing to say, and the
            // error goes to CLI11's default handling.
            const int status = tool::explainMissingVerb(app, std::vector<std::string>(argv + 1, argv + argc), std::cerr);
            if (status >= 0) return status;
        }
        // `app.exit` prints CLI11's message and returns its code. Help and version requests return
        // 0; every other parse error becomes exit status 2.
        return app.exit(e) == 0 ? 0 : kBadInput;
    }
    // `require_subcommand(1)` guarantees exactly one subcommand after a successful parse, so
    // `front` is safe to use.
    opt.verb = app.get_subcommands().front()->get_name();
    if (opt.verb == "help") return tool::printHelp(app, opt.helpTopic, std::cout, std::cerr);
    // Checked through the option's count, because an empty list is also the value when the option
    // is absent.
    opt.hasProperties = propertiesOption->count() > 0;
    // The library's errors are the only account of an answer that lacks an
    // object or a property, so they show unless asked not to.
    opt.logThreshold = quiet ? -1 : logLevel.empty() ? LOG_ERR : logLevels.at(logLevel);
    nexa::mirrorToStderr(opt.logThreshold);
    // The factories' trace line is for a broker's unread standard error; here
    // it would greet every command, so only a debug log shows it.
    nexa::showFactoryTrace(logLevel == "debug");
    // Traces reach syslog only when asked for; a line the mask drops is never built.
    if (logLevel != "debug") setlogmask(LOG_UPTO(LOG_INFO));

    const auto runOnce = [&]() {
        try {
            // Every `Failure` from `run` or the functions it calls is printed with the tool's
            // prefix and returns its own status.
            return run(opt);
        } catch (const Failure& f) {
            std::cerr << "nexa-cim: " << f.message << "\n";
            return f.status;
        } catch (const std::exception& e) {
            std::cerr << "nexa-cim: " << e.what() << "\n";
            // Any other exception counts as a failed request (status 1), not as bad input.
            return kRequestFailed;
        }
    };
    const tool::NeededSources needed = neededSources(opt);
    // With `--quiet`, or when no SMART or libvirt source is involved, nothing is captured, and
    // lines go straight to syslog and stderr.
    if (quiet || !(needed.smart || needed.libvirt)) return runOnce();
    // The library's lines are held to learn what it could not read; syslog
    // gets them afterwards, as it would have.
    std::vector<nexa::LogCapture::Line> lines;
    int status = 0;
    {
        const nexa::LogCapture capture;
        status = runOnce();
        // Copied while the capture is still alive; it ends with the block.
        lines = capture.lines();
    }
    // The held lines go back into the log with the stderr mirror off, so they reach syslog without
    // repeating on stderr what the run already showed. The mirror is then restored for the hints.
    nexa::mirrorToStderr(-1);
    for (const auto& line : lines) nexa::log(line.priority, "%s", line.text.c_str());
    nexa::mirrorToStderr(opt.logThreshold);
    // `sourceHints` is told whether the process runs as root (effective uid 0), so a missing root
    // right is only pointed out to a non-root user.
    for (const std::string& hint : tool::sourceHints(lines, needed, ::geteuid() == 0)) std::cerr << hint << "\n";
    return status;
}
