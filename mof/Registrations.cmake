# Writes the two registration files from the factory table, so that the
# registrations name exactly the classes and kinds the library exports.
# Run from the repository root after changing src/FactoryTable.inc:
#   cmake -P mof/Registrations.cmake
# (SOURCE_DIR and OUTPUT_DIR default to the repository's own folders.)

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
if(NOT DEFINED OUTPUT_DIR)
  set(OUTPUT_DIR "${SOURCE_DIR}/mof")
endif()

file(STRINGS "${SOURCE_DIR}/src/FactoryTable.inc" rows REGEX "^NEXA_FACTORY\\(")
set(classes "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^NEXA_FACTORY\\(([A-Za-z0-9_]+), *([A-Za-z]+)\\)" matched "${row}")
  set(class "${CMAKE_MATCH_1}")
  set(kind "${CMAKE_MATCH_2}")
  if(NOT class IN_LIST classes)
    list(APPEND classes "${class}")
  endif()
  list(APPEND "kinds_${class}" "${kind}")
endforeach()

# Kinds in the order brokers list them, with their names in both formats.
set(order Instance Association Indication Method)
set(word_Instance instance)
set(word_Association association)
set(word_Indication indication)
set(word_Method method)
set(code_Instance 2)
set(code_Association 3)
set(code_Indication 4)
set(code_Method 5)

set(reg "# Provider registration in the plain-text block format: one block per class.
# The provider name is the class name; the broker loads libnexa_providers.so
# and calls <provider>_Create_<Kind>MI for each kind listed under \"type\".
# Written by mof/Registrations.cmake from src/FactoryTable.inc.
")
set(pg "// Provider registration for brokers that keep it as instances in their
// interop namespace: compile this file there, after the schema is loaded
// into root/cimv2. One module (libnexa_providers.so) and, per class, one
// provider named after the class and its capabilities.
// ProviderType values: 2 instance, 3 association, 4 indication, 5 method.
// Written by mof/Registrations.cmake from src/FactoryTable.inc.

instance of PG_ProviderModule {
    Name = \"nexa_providers\";
    Location = \"nexa_providers\";
    Vendor = \"NEXA\";
    Version = \"0.1.0\";
    InterfaceType = \"CMPI\";
    InterfaceVersion = \"2.0.0\";
};
")
foreach(class IN LISTS classes)
  set(words "")
  set(codes "")
  foreach(kind IN LISTS order)
    if(kind IN_LIST "kinds_${class}")
      list(APPEND words "${word_${kind}}")
      list(APPEND codes "${code_${kind}}")
    endif()
  endforeach()
  list(JOIN words " " words)
  list(JOIN codes ", " codes)
  string(APPEND reg "
[${class}]
   provider: ${class}
   location: nexa_providers
   type: ${words}
   namespace: root/cimv2
")
  string(APPEND pg "
// ${class}
instance of PG_Provider {
    ProviderModuleName = \"nexa_providers\";
    Name = \"${class}\";
};

instance of PG_ProviderCapabilities {
    ProviderModuleName = \"nexa_providers\";
    ProviderName = \"${class}\";
    CapabilityID = \"${class}\";
    ClassName = \"${class}\";
    Namespaces = {\"root/cimv2\"};
    ProviderType = {${codes}};
    SupportedProperties = NULL;
    SupportedMethods = NULL;
};
")
endforeach()

file(WRITE "${OUTPUT_DIR}/nexa_providers.reg" "${reg}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}/registration")
file(WRITE "${OUTPUT_DIR}/registration/NEXA_Registration.mof" "${pg}")
