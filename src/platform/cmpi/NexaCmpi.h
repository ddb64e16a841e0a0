/*
 * NexaCmpi.h - the CMPI 2.0 binary interface between a CIM broker and the
 * provider library, for x86_64 Linux (LP64).
 *
 * Names, member order and sizes match what 2.0 brokers are built with; any
 * change here breaks every broker call, so tests/platform/CmpiAbiTest.cpp
 * holds each struct, offset and constant to the recorded facts.
 *
 * Usable from C (C99 or later) and C++. There are no convenience macros over
 * the function tables: call through ft, or use the kelInt wrapper.
 */
#ifndef NEXA_PLATFORM_CMPI_NEXACMPI_H
#define NEXA_PLATFORM_CMPI_NEXACMPI_H

#include <stddef.h>

/* ---- Platform macros ---------------------------------------------------- */

#if defined(__GNUC__) && __GNUC__ >= 4
#define CMPI_EXPORT __attribute__((visibility("default")))
#else
#define CMPI_EXPORT
#endif

/* Factories must be found by dlsym under their plain names, even when the
 * library is built with -fvisibility=hidden. */
#ifdef __cplusplus
#define CMPI_EXTERN_C extern "C" CMPI_EXPORT
#else
/* C does not mangle names, so visibility alone keeps the factories under their plain names. */
#define CMPI_EXTERN_C CMPI_EXPORT
#endif

/* Thread, mutex and condition handles are opaque pointers that the CMPIBrokerExtFT functions
   create and take back. */
#define CMPI_THREAD_TYPE void*
#define CMPI_THREAD_RETURN void*
#define CMPI_MUTEX_TYPE void*
#define CMPI_COND_TYPE void*
/* 8 bytes as in the 2.0 layout, although some brokers write only 4 through
 * a key pointer: keep keys zero-initialised, or better use pthreads. */
#define CMPI_THREAD_KEY_TYPE unsigned long int
#define CMPI_THREAD_CDECL

#ifdef __cplusplus
extern "C" {
#endif

/* An incomplete declaration is enough for a pointer parameter, so this header needs no <time.h>. */
struct timespec; /* only passed through by timedCondWait */

/* ---- Versions ----------------------------------------------------------- */

#define CMPIVersion100 100
#define CMPIVersion200 200
/* The value MI tables put in ftVersion; the indication table notes why a lower one breaks its
   filter calls. */
#define CMPICurrentVersion CMPIVersion200

/* ---- Scalar types ------------------------------------------------------- */

typedef unsigned char CMPIBoolean; /* 1 is true */
/* On x86_64 LP64, char is 1 byte, short 2, int 4 and long long 8, so each integer typedef has the
   width its name gives; float and double are 4 and 8. */
typedef unsigned short CMPIChar16;
typedef unsigned char CMPIUint8;
typedef unsigned short CMPIUint16;
typedef unsigned int CMPIUint32;
typedef unsigned long long CMPIUint64;
typedef signed char CMPISint8;
typedef short CMPISint16;
typedef int CMPISint32;
typedef long long CMPISint64;
typedef float CMPIReal32;
typedef double CMPIReal64;
/* Counts and indexes are 32-bit unsigned; a valid index runs from 0 to the count less one. */
typedef unsigned int CMPICount;
typedef unsigned short CMPIType;       /* a CMPI_* type code below */
typedef unsigned short CMPIValueState; /* a bit set of CMPI_*Value below */
typedef unsigned int CMPIFlags;        /* a bit set of CMPI_FLAG_* below */
/* Filled by openMessageFile and passed to getMessage2 and closeMessageFile; what it points to
   belongs to the broker. */
typedef void* CMPIMsgFileHandle;
/* Declared as void, so it exists only behind the pointer that mark returns and release takes. */
typedef void CMPIGcStat;

/* ---- Type codes --------------------------------------------------------- */

/* An array type is CMPI_ARRAY or-ed with its element type; the CMPIData of
 * an array value carries the array in value.array. */
#define CMPI_null 0x0000

/* Each group code equals its first member: CMPI_SIMPLE is boolean, CMPI_REAL is real32, CMPI_UINT
   is uint8, and CMPI_SINT and CMPI_INTEGER are sint8. One switch therefore cannot list a group and
   its first member as separate cases. */
#define CMPI_SIMPLE 0x0002
#define CMPI_boolean 0x0002
#define CMPI_char16 0x0003

#define CMPI_REAL 0x0008
#define CMPI_real32 0x0008
/* real64 is real32 with bit 0x04 added, so (type & CMPI_REAL) is nonzero for both. */
#define CMPI_real64 0x000C

#define CMPI_UINT 0x0080
/* In the integer codes, 0x80 marks an integer, 0x40 adds signed, and bits 0x30 step the width from
   8 to 64; sint32 0xE0 is 0x80|0x40|0x20. */
#define CMPI_uint8 0x0080
#define CMPI_uint16 0x0090
#define CMPI_uint32 0x00A0
#define CMPI_uint64 0x00B0
#define CMPI_SINT 0x00C0
#define CMPI_sint8 0x00C0
#define CMPI_sint16 0x00D0
#define CMPI_sint32 0x00E0
#define CMPI_sint64 0x00F0
/* Because CMPI_INTEGER holds the 0x80 bit, (type & CMPI_INTEGER) is nonzero for unsigned codes as
   well; (type & CMPI_SINT) == CMPI_SINT picks out signed ones, since uint8 0x80 gives 0x80 and
   sint8 0xC0 gives 0xC0. */
#define CMPI_INTEGER 0x00C0

/* Encapsulated values: the member of CMPIValue each one uses follows. */
#define CMPI_ENC 0x1000
/* Encapsulated codes all carry bit 0x1000 and differ in the 0x0F00 nibble; their data sits behind
   a pointer member of CMPIValue rather than inline. */
#define CMPI_instance 0x1000    /* inst */
#define CMPI_ref 0x1100         /* ref */
#define CMPI_args 0x1200        /* args */
#define CMPI_class 0x1300
#define CMPI_filter 0x1400      /* filter */
#define CMPI_enumeration 0x1500 /* Enum */
#define CMPI_string 0x1600      /* string */
#define CMPI_chars 0x1700       /* chars; input only, brokers answer CMPI_string */
#define CMPI_dateTime 0x1800    /* dateTime */
/* Both use dataPtr, the pointer-and-length pair that makes CMPIValue 16 bytes. */
#define CMPI_ptr 0x1900         /* dataPtr */
#define CMPI_charsptr 0x1A00    /* dataPtr */

/* Or-ed onto an element code: CMPI_uint32A is 0x2000|0x00A0 = 0x20A0, and (type & ~CMPI_ARRAY)
   gives 0x00A0 back. */
#define CMPI_ARRAY 0x2000
#define CMPI_SIMPLEA (CMPI_ARRAY | CMPI_SIMPLE)
#define CMPI_booleanA (CMPI_ARRAY | CMPI_boolean)
#define CMPI_char16A (CMPI_ARRAY | CMPI_char16)
#define CMPI_REALA (CMPI_ARRAY | CMPI_REAL)
#define CMPI_real32A (CMPI_ARRAY | CMPI_real32)
#define CMPI_real64A (CMPI_ARRAY | CMPI_real64)
#define CMPI_UINTA (CMPI_ARRAY | CMPI_UINT)
#define CMPI_uint8A (CMPI_ARRAY | CMPI_uint8)
#define CMPI_uint16A (CMPI_ARRAY | CMPI_uint16)
#define CMPI_uint32A (CMPI_ARRAY | CMPI_uint32)
#define CMPI_uint64A (CMPI_ARRAY | CMPI_uint64)
#define CMPI_SINTA (CMPI_ARRAY | CMPI_SINT)
#define CMPI_sint8A (CMPI_ARRAY | CMPI_sint8)
#define CMPI_sint16A (CMPI_ARRAY | CMPI_sint16)
#define CMPI_sint32A (CMPI_ARRAY | CMPI_sint32)
#define CMPI_sint64A (CMPI_ARRAY | CMPI_sint64)
#define CMPI_INTEGERA (CMPI_ARRAY | CMPI_INTEGER)
/* CMPI_ENCA and CMPI_instanceA are both 0x3000, just as CMPI_ENC and CMPI_instance are both
   0x1000. */
#define CMPI_ENCA (CMPI_ARRAY | CMPI_ENC)
#define CMPI_instanceA (CMPI_ARRAY | CMPI_instance)
#define CMPI_refA (CMPI_ARRAY | CMPI_ref)
#define CMPI_stringA (CMPI_ARRAY | CMPI_string)
#define CMPI_charsA (CMPI_ARRAY | CMPI_chars)
#define CMPI_dateTimeA (CMPI_ARRAY | CMPI_dateTime)
#define CMPI_charsptrA (CMPI_ARRAY | CMPI_charsptr)

/* Older spellings still found in provider code. */
#define CMPI_Byte CMPI_sint8
/* Each older name is the same number as its current one, so either spelling works, though not both
   as case labels of one switch. */
#define CMPI_Short CMPI_sint16
#define CMPI_Int CMPI_sint32
#define CMPI_Long CMPI_sint64
#define CMPI_Float CMPI_real32
#define CMPI_Double CMPI_real64
#define CMPI_ByteA CMPI_sint8A
#define CMPI_ShortA CMPI_sint16A
#define CMPI_IntA CMPI_sint32A
#define CMPI_LongA CMPI_sint64A
#define CMPI_FloatA CMPI_real32A
#define CMPI_DoubleA CMPI_real64A

/* Key and query-operand kinds. */
#define CMPI_keyInteger CMPI_sint64
/* Key kinds reuse value codes, so a key's CMPIData type compares against them directly: an integer
   key is 0x00F0 and a string key 0x1600. */
#define CMPI_keyString CMPI_string
#define CMPI_keyBoolean CMPI_boolean
#define CMPI_keyRef CMPI_ref
#define CMPI_charString CMPI_string
/* Operand kinds or string with another code: integerString is 0x1600|0x00F0 = 0x16F0, realString
   0x160C and numericString 0x16FC. */
#define CMPI_integerString (CMPI_string | CMPI_sint64)
#define CMPI_realString (CMPI_string | CMPI_real64)
#define CMPI_numericString (CMPI_string | CMPI_sint64 | CMPI_real64)
#define CMPI_booleanString (CMPI_string | CMPI_boolean)
#define CMPI_dateTimeString (CMPI_string | CMPI_dateTime)
#define CMPI_classNameString (CMPI_string | CMPI_chars)
#define CMPI_nameString (CMPI_string | CMPI_dateTime)

/* ---- Value state bits --------------------------------------------------- */

/* Test CMPIData.state with & before reading the value. */
#define CMPI_goodValue 0x0000
/* A state of 0x0300 is a key that is null, keyValue and nullValue together. (state &
   CMPI_goodValue) is zero for any state, so a good value is one with none of nullValue, notFound
   or badValue set. */
#define CMPI_nullValue 0x0100
#define CMPI_keyValue 0x0200
#define CMPI_notFound 0x0400
/* badValue is the top bit of the 16-bit state field. */
#define CMPI_badValue 0x8000

/* ---- Invocation flags --------------------------------------------------- */

#define CMPI_FLAG_LocalOnly 0x1
/* These bits combine in one CMPIFlags: DeepInheritance with IncludeQualifiers is 0x6. */
#define CMPI_FLAG_DeepInheritance 0x2
#define CMPI_FLAG_IncludeQualifiers 0x4
#define CMPI_FLAG_IncludeClassOrigin 0x8

/* ---- Context entry names ------------------------------------------------ */

#define CMPIInitNameSpace "CMPIInitNameSpace"
#define CMPIInvocationFlags "CMPIInvocationFlags" /* CMPIFlags as CMPI_uint32 */
/* Each entry-name macro expands to text equal to its own name, and that text is the key getEntry
   looks up. */
#define CMPIPrincipal "CMPIPrincipal"
#define CMPIRole "CMPIRole"
#define CMPIAcceptLanguage "CMPIAcceptLanguage"
#define CMPIContentLanguage "CMPIContentLanguage"

/* ---- Broker capabilities (CMPIBrokerFT.brokerCapabilities) -------------- */

/* The levels are cumulative bit sets: test with (caps & X) == X. */
#define CMPI_MB_BasicRead 0x00000001
/* BasicWrite 0x3 contains BasicRead's 0x1; a broker reporting 0x7 passes the tests for BasicRead,
   BasicWrite and InstanceManipulation. */
#define CMPI_MB_BasicWrite 0x00000003
#define CMPI_MB_InstanceManipulation 0x00000007
/* AssociationTraversal 0x9 is 0x8 plus BasicRead; QueryNormalization 0x31 contains QueryExecution
   0x11, and BasicQualifierSupport 0x47 contains InstanceManipulation 0x7. */
#define CMPI_MB_AssociationTraversal 0x00000009
#define CMPI_MB_QueryExecution 0x00000011
#define CMPI_MB_QueryNormalization 0x00000031
#define CMPI_MB_Indications 0x00000081
#define CMPI_MB_BasicQualifierSupport 0x00000047
/* OSEncapsulationSupport and Supports_PropertyMI below are both 0x100, so a test for either one
   passes on the same bit. */
#define CMPI_MB_OSEncapsulationSupport 0x00000100
/* Single bits above the level values: 0x4000 and 0x8000, each tested alone. */
#define CMPI_MB_Supports_MemEnhancements 0x00004000
#define CMPI_MB_Supports_Extended_Error 0x00008000

/* Class_0 to Class_2 are the first three levels under other names, with the same numbers. */
#define CMPI_MB_Class_0 CMPI_MB_BasicRead
#define CMPI_MB_Class_1 CMPI_MB_BasicWrite
#define CMPI_MB_Class_2 CMPI_MB_InstanceManipulation

/* Names some brokers still use for single capability bits. */
#define CMPI_MB_Supports_PropertyMI 0x00000100
#define CMPI_MB_Supports_IndicationMI 0x00000200
#define CMPI_MB_Supports_IndicationPolling 0x00000400
#define CMPI_MB_Supports_QueryNormalization 0x00000800
#define CMPI_MB_Supports_Qualifier 0x00001000
/* Supports_Schema 0x3000 contains Supports_Qualifier's 0x1000, so its (caps & X) == X test needs
   both bits. */
#define CMPI_MB_Supports_Schema 0x00003000

/* ---- Enumerations (all 4 bytes) ----------------------------------------- */

typedef enum _CMPIrc {
  /* Zero means success in every CMPIStatus; any other code is a failure or, for 50 and 51, an
     answer to an unload. */
  CMPI_RC_OK = 0,
  CMPI_RC_ERR_FAILED = 1,
  CMPI_RC_ERR_ACCESS_DENIED = 2,
  CMPI_RC_ERR_INVALID_NAMESPACE = 3,
  CMPI_RC_ERR_INVALID_PARAMETER = 4,
  CMPI_RC_ERR_INVALID_CLASS = 5,
  CMPI_RC_ERR_NOT_FOUND = 6,
  CMPI_RC_ERR_NOT_SUPPORTED = 7,
  CMPI_RC_ERR_CLASS_HAS_CHILDREN = 8,
  CMPI_RC_ERR_CLASS_HAS_INSTANCES = 9,
  CMPI_RC_ERR_INVALID_SUPERCLASS = 10,
  CMPI_RC_ERR_ALREADY_EXISTS = 11,
  CMPI_RC_ERR_NO_SUCH_PROPERTY = 12,
  CMPI_RC_ERR_TYPE_MISMATCH = 13,
  CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
  CMPI_RC_ERR_INVALID_QUERY = 15,
  CMPI_RC_ERR_METHOD_NOT_AVAILABLE = 16,
  CMPI_RC_ERR_METHOD_NOT_FOUND = 17,
  /* Only from an MI's cleanup, to veto an unload. */
  CMPI_RC_DO_NOT_UNLOAD = 50,
  CMPI_RC_NEVER_UNLOAD = 51,
  /* Codes from 60 up lie outside the CIM status range 1 to 17 above; 100 and 200 are the general
     failures. */
  CMPI_RC_ERR_INVALID_HANDLE = 60,
  CMPI_RC_ERR_INVALID_DATA_TYPE = 61,
  CMPI_RC_ERROR_SYSTEM = 100,
  CMPI_RC_ERROR = 200
} CMPIrc;

/* The operators CMPIPredicateFT.getData reports; Equals is 1, so a zeroed CMPIPredOp names no
   operator. */
typedef enum _CMPIPredOp {
  CMPI_PredOp_Equals = 1,
  CMPI_PredOp_NotEquals = 2,
  CMPI_PredOp_LessThan = 3,
  CMPI_PredOp_GreaterThanOrEquals = 4,
  CMPI_PredOp_GreaterThan = 5,
  CMPI_PredOp_LessThanOrEquals = 6,
  CMPI_PredOp_Isa = 7,
  CMPI_PredOp_NotIsa = 8,
  CMPI_PredOp_Like = 9,
  CMPI_PredOp_NotLike = 10,
  CMPI_PredOp_Not_Null = 11,
  CMPI_PredOp_Null = 12,
  CMPI_PredOp_And = 13,
  CMPI_PredOp_Or = 14
} CMPIPredOp;

/* logMessage severities; the debug level really is spelled DEV. */
typedef enum _CMPISeverity {
  /* Passed as logMessage's int severity; each enum here is 4 bytes, the size of that int. */
  CMPI_SEV_ERROR = 1,
  CMPI_SEV_INFO = 2,
  CMPI_SEV_WARNING = 3,
  CMPI_DEV_DEBUG = 4
} CMPISeverity;

typedef enum _CMPILevel {
  /* Passed as trace's int level, from INFO 1 to VERBOSE 3. */
  CMPI_LEV_INFO = 1,
  CMPI_LEV_WARNING = 2,
  CMPI_LEV_VERBOSE = 3
} CMPILevel;

typedef enum _CMPISelectCondType {
  /* What getCountAndType writes through its int* type: DOC for a condition got from getDOC, COD
     for one from getCOD. */
  CMPI_COND_DOC = 0,
  CMPI_COND_COD = 1
} CMPISelectCondType;

typedef enum _CMPIErrorType {
  /* Set on a CMPIError by setErrorType and read back by getErrorType; OtherErrorType goes with
     free text from setOtherErrorType. */
  UnknownErrorType = 0,
  OtherErrorType = 1,
  CommunicationsError = 2,
  QualityOfServiceError = 3,
  SoftwareError = 4,
  HardwareError = 5,
  EnvironmentalError = 6,
  SecurityError = 7,
  Oversubscription_Error = 8,
  UnavailableResourceError = 9,
  UnsupportedOperationError = 10
} CMPIErrorType;

typedef enum _CMPIErrorSeverity {
  /* newCMPIError takes one of these as sev, and getPerceivedSeverity returns it. */
  ErrorSevUnknown = 0,
  ErrorSevLow = 2,
  ErrorSevMedium = 3,
  ErrorSevHigh = 4,
  ErrorSevFatal = 5
} CMPIErrorSeverity;

typedef enum _CMPIErrorProbableCause {
  /* Taken by newCMPIError as pc and answered by getProbableCause; setProbableCauseDescription adds
     free text beside the code. */
  ErrorProbCauseUnknown = 0,
  ErrorProbCauseOther = 1,
  Adapter_Card_Error = 2,
  Application_Subsystem_Failure = 3,
  Bandwidth_Reduced = 4,
  Connection_Establishment_Error = 5,
  Communications_Protocol_Error = 6,
  Communications_Subsystem_Failure = 7,
  ConfigurationCustomization_Error = 8,
  Congestion = 9,
  Corrupt_Data = 10,
  CPU_Cycles_Limit_Exceeded = 11,
  DatasetModem_Error = 12,
  Degraded_Signal = 13,
  DTE_DCE_Interface_Error = 14,
  Enclosure_Door_Open = 15,
  Equipment_Malfunction = 16,
  Excessive_Vibration = 17,
  File_Format_Error = 18,
  Fire_Detected = 19,
  Flood_Detected = 20,
  Framing_Error = 21,
  HVAC_Problem = 22,
  Humidity_Unacceptable = 23,
  IO_Device_Error = 24,
  Input_Device_Error = 25,
  LAN_Error = 26,
  Non_Toxic_Leak_Detected = 27,
  Local_Node_Transmission_Error = 28,
  Loss_of_Frame = 29,
  Loss_of_Signal = 30,
  Material_Supply_Exhausted = 31,
  Multiplexer_Problem = 32,
  Out_of_Memory = 33,
  Output_Device_Error = 34,
  Performance_Degraded = 35,
  Power_Problem = 36,
  Pressure_Unacceptable = 37,
  Processor_Problem = 38,
  Pump_Failure = 39,
  Queue_Size_Exceeded = 40,
  Receive_Failure = 41,
  Receiver_Failure = 42,
  Remote_Node_Transmission_Error = 43,
  Resource_at_or_Nearing_Capacity = 44,
  Response_Time_Excessive = 45,
  Retransmission_Rate_Excessive = 46,
  Software_Error = 47,
  Software_Program_Abnormally_Terminated = 48,
  Software_Program_Error = 49,
  Storage_Capacity_Problem = 50,
  Temperature_Unacceptable = 51,
  Threshold_Crossed = 52,
  Timing_Problem = 53,
  Toxic_Leak_Detected = 54,
  Transmit_Failure = 55,
  Transmitter_Failure = 56,
  Underlying_Resource_Unavailable = 57,
  Version_Mismatch = 58,
  Previous_Alert_Cleared = 59,
  Login_Attempts_Failed = 60,
  Software_Virus_Detected = 61,
  Hardware_Security_Breached = 62,
  Denial_of_Service_Detected = 63,
  Security_Credential_Mismatch = 64,
  Unauthorized_Access = 65,
  Alarm_Received = 66,
  Loss_of_Pointer = 67,
  Payload_Mismatch = 68,
  Transmission_Error = 69,
  Excessive_Error_Rate = 70,
  Trace_Problem = 71,
  Element_Unavailable = 72,
  Element_Missing = 73,
  Loss_of_Multi_Frame = 74,
  Broadcast_Channel_Failure = 75,
  Invalid_Message_Received = 76,
  Routing_Failure = 77,
  Backplane_Failure = 78,
  Identifier_Duplication = 79,
  Protection_Path_Failure = 80,
  Sync_Loss_or_Mismatch = 81,
  Terminal_Problem = 82,
  Real_Time_Clock_Failure = 83,
  Antenna_Failure = 84,
  Battery_Charging_Failure = 85,
  Disk_Failure = 86,
  Frequency_Hopping_Failure = 87,
  Loss_of_Redundancy = 88,
  Power_Supply_Failure = 89,
  Signal_Quality_Problem = 90,
  Battery_Discharging = 91,
  Battery_Failure = 92,
  Commercial_Power_Problem = 93,
  Fan_Failure = 94,
  Engine_Failure = 95,
  Sensor_Failure = 96,
  Fuse_Failure = 97,
  Generator_Failure = 98,
  Low_Battery = 99,
  Low_Fuel = 100,
  Low_Water = 101,
  Explosive_Gas = 102,
  High_Winds = 103,
  Ice_Buildup = 104,
  Smoke = 105,
  Memory_Mismatch = 106,
  Out_of_CPU_Cycles = 107,
  Software_Environment_Problem = 108,
  Software_Download_Failure = 109,
  Element_Reinitialized = 110,
  Timeout = 111,
  Logging_Problems = 112,
  Leak_Detected_113 = 113,
  Protection_Mechanism_Failure = 114,
  Protecting_Resource_Failure = 115,
  Database_Inconsistency = 116,
  Authentication_Failure = 117,
  Breach_of_Confidentiality = 118,
  Cable_Tamper = 119,
  Delayed_Information = 120,
  Duplicate_Information = 121,
  Information_Missing = 122,
  Information_Modification = 123,
  Information_Out_of_Sequence = 124,
  Key_Expired = 125,
  Non_Repudiation_Failure = 126,
  Out_of_Hours_Activity = 127,
  Out_of_Service = 128,
  Procedural_Error = 129,
  /* 130 is the highest cause. */
  Unexpected_Information = 130
} CMPIErrorProbableCause;

typedef enum _CMPIErrorSrcFormat {
  /* What getErrorSourceFormat says about the text from getErrorSource; CMPIErrSrcOther goes with
     setOtherErrorSourceFormat. */
  CMPIErrSrcUnknown = 0,
  CMPIErrSrcOther = 1,
  CIMObjectHandle = 2
} CMPIErrorSrcFormat;

/* ---- Encapsulated objects ----------------------------------------------- */

/* Every object is {hdl, ft}: hdl belongs to whoever made the object, ft is
 * its function table. Objects the broker creates during a call, or passes
 * in, are released by the broker when the call returns; clone one to keep
 * it, and release the clone. */
typedef struct _CMPIBroker CMPIBroker;
/* Typedefs over incomplete struct tags let C code drop the struct keyword and let objects and
   tables point at each other before either is defined. */
typedef struct _CMPIContext CMPIContext;
typedef struct _CMPIResult CMPIResult;
typedef struct _CMPIError CMPIError;
typedef struct _CMPIInstance CMPIInstance;
typedef struct _CMPIObjectPath CMPIObjectPath;
typedef struct _CMPIArgs CMPIArgs;
typedef struct _CMPIString CMPIString;
typedef struct _CMPIArray CMPIArray;
typedef struct _CMPIEnumeration CMPIEnumeration;
typedef struct _CMPIDateTime CMPIDateTime;
typedef struct _CMPISelectExp CMPISelectExp;
typedef struct _CMPISelectCond CMPISelectCond;
typedef struct _CMPISubCond CMPISubCond;
typedef struct _CMPIPredicate CMPIPredicate;

typedef struct _CMPIBrokerFT CMPIBrokerFT;
typedef struct _CMPIBrokerEncFT CMPIBrokerEncFT;
typedef struct _CMPIBrokerExtFT CMPIBrokerExtFT;
typedef struct _CMPIBrokerMemFT CMPIBrokerMemFT;
typedef struct _CMPIContextFT CMPIContextFT;
typedef struct _CMPIResultFT CMPIResultFT;
typedef struct _CMPIErrorFT CMPIErrorFT;
typedef struct _CMPIInstanceFT CMPIInstanceFT;
typedef struct _CMPIObjectPathFT CMPIObjectPathFT;
typedef struct _CMPIArgsFT CMPIArgsFT;
typedef struct _CMPIStringFT CMPIStringFT;
typedef struct _CMPIArrayFT CMPIArrayFT;
typedef struct _CMPIEnumerationFT CMPIEnumerationFT;
typedef struct _CMPIDateTimeFT CMPIDateTimeFT;
typedef struct _CMPISelectExpFT CMPISelectExpFT;
typedef struct _CMPISelectCondFT CMPISelectCondFT;
typedef struct _CMPISubCondFT CMPISubCondFT;
typedef struct _CMPIPredicateFT CMPIPredicateFT;

/* ---- Values ------------------------------------------------------------- */

/* dataPtr makes the union 16 bytes, so CMPIData is 24 and is returned
 * through a hidden pointer; CMPIStatus (16) comes back in two registers. */
typedef struct _CMPIValuePtr {
  /* On LP64 the pointer takes 8 bytes and length 4, plus 4 bytes of padding, giving the 16 that
     size the union. */
  void* ptr;
  CMPICount length;
} CMPIValuePtr;

/* All members share the same bytes, so read only the one CMPIData.type names; reading uint64 after
   storing a uint8 picks up whatever the other seven bytes held. */
typedef union _CMPIValue {
  CMPIUint64 uint64;
  CMPIUint32 uint32;
  CMPIUint16 uint16;
  CMPIUint8 uint8;
  CMPISint64 sint64;
  CMPISint32 sint32;
  CMPISint16 sint16;
  CMPISint8 sint8;
  CMPIReal64 real64;
  CMPIReal32 real32;
  CMPIBoolean boolean;
  CMPIChar16 char16;
  /* Object members are broker pointers under the ownership rule above; copying a CMPIValue copies
     the pointer, not the object. */
  CMPIInstance* inst;
  CMPIObjectPath* ref;
  CMPIArgs* args;
  CMPISelectExp* filter;
  CMPIEnumeration* Enum;
  CMPIArray* array;
  CMPIString* string;
  char* chars;
  CMPIDateTime* dateTime;
  CMPIValuePtr dataPtr;
  /* Older names with the same types as sint8 through real64, over the same storage. */
  CMPISint8 Byte;
  CMPISint16 Short;
  CMPISint32 Int;
  CMPISint64 Long;
  CMPIReal32 Float;
  CMPIReal64 Double;
} CMPIValue;

/* type sits at offset 0, state at 2, then 4 bytes of padding and value at 8, for 24 bytes in all. */
typedef struct _CMPIData {
  CMPIType type;
  CMPIValueState state;
  CMPIValue value;
} CMPIData;

/* msg may be NULL; when set it belongs to the broker. */
typedef struct _CMPIStatus {
  /* rc is 4 bytes, then 4 of padding before msg at offset 8, for 16 in all. */
  CMPIrc rc;
  CMPIString* msg;
} CMPIStatus;

/* Used by the query objects to read a property of something that is not a
 * CMPIInstance. */
typedef CMPIData CMPIAccessor(const char* propertyName, void* parm);

/* ---- Broker ------------------------------------------------------------- */

/* The broker owns these tables. Several slots may be NULL even in a broker
 * that claims 2.0, and brokerVersion and ftVersion are not reliable, so test
 * a slot before calling it. */
struct _CMPIBroker {
  /* hdl is the broker's own pointer and opaque to providers; the whole CMPIBroker is what goes
     back into the table functions. */
  void* hdl;
  CMPIBrokerFT* bft;
  CMPIBrokerEncFT* eft;
  CMPIBrokerExtFT* xft;
  CMPIBrokerMemFT* mft;
};

/* Up-calls into the broker: CIM operations on other providers' classes. */
struct _CMPIBrokerFT {
  /* Tested against the CMPI_MB_* values with (caps & X) == X. */
  unsigned int brokerCapabilities;
  unsigned int brokerVersion;
  const char* brokerName;
  /* For a provider's own thread: prepareAttachThread, called on a thread the broker is serving,
     gives a context; the new thread passes it to attachThread before any broker call and to
     detachThread when done. */
  CMPIContext* (*prepareAttachThread)(const CMPIBroker* mb, const CMPIContext* ctx);
  CMPIStatus (*attachThread)(const CMPIBroker* mb, const CMPIContext* ctx);
  CMPIStatus (*detachThread)(const CMPIBroker* mb, const CMPIContext* ctx);
  CMPIStatus (*deliverIndication)(const CMPIBroker* mb, const CMPIContext* ctx, const char* ns,
      const CMPIInstance* ind);
  /* Up-calls answer through their return value and report the outcome in *rc; the enumerations
     they return fall under the call-lifetime rule for encapsulated objects. */
  CMPIEnumeration* (*enumerateInstanceNames)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, CMPIStatus* rc);
  /* properties is a NULL-terminated list of property names, or NULL for all of them, here and in
     the other properties parameters. */
  CMPIInstance* (*getInstance)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char** properties, CMPIStatus* rc);
  CMPIObjectPath* (*createInstance)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const CMPIInstance* inst, CMPIStatus* rc);
  CMPIStatus (*modifyInstance)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const CMPIInstance* inst, const char** properties);
  CMPIStatus (*deleteInstance)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op);
  /* query is the query text and lang names its language. */
  CMPIEnumeration* (*execQuery)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char* query, const char* lang, CMPIStatus* rc);
  CMPIEnumeration* (*enumerateInstances)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char** properties, CMPIStatus* rc);
  /* assocClass, resultClass, role and resultRole narrow the traversal; NULL drops that filter. */
  CMPIEnumeration* (*associators)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char* assocClass, const char* resultClass, const char* role,
      const char* resultRole, const char** properties, CMPIStatus* rc);
  CMPIEnumeration* (*associatorNames)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char* assocClass, const char* resultClass, const char* role,
      const char* resultRole, CMPIStatus* rc);
  CMPIEnumeration* (*references)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char* resultClass, const char* role, const char** properties,
      CMPIStatus* rc);
  CMPIEnumeration* (*referenceNames)(const CMPIBroker* mb, const CMPIContext* ctx,
      const CMPIObjectPath* op, const char* resultClass, const char* role, CMPIStatus* rc);
  /* Returns the method's value as a 24-byte CMPIData through the hidden pointer noted above;
     output parameters go into out. */
  CMPIData (*invokeMethod)(const CMPIBroker* mb, const CMPIContext* ctx, const CMPIObjectPath* op,
      const char* method, const CMPIArgs* in, CMPIArgs* out, CMPIStatus* rc);
  CMPIStatus (*setProperty)(const CMPIBroker* mb, const CMPIContext* ctx, const CMPIObjectPath* op,
      const char* name, const CMPIValue* value, CMPIType type);
  CMPIData (*getProperty)(const CMPIBroker* mb, const CMPIContext* ctx, const CMPIObjectPath* op,
      const char* name, CMPIStatus* rc);
};

/* Object factories and services. Results are released by the broker when
 * the current call returns. getMessage and getMessage2 take count pairs of
 * (CMPIType, value) after count. */
struct _CMPIBrokerEncFT {
  int ftVersion;
  CMPIInstance* (*newInstance)(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIObjectPath* (*newObjectPath)(const CMPIBroker* mb, const char* ns, const char* cn,
      CMPIStatus* rc);
  CMPIArgs* (*newArgs)(const CMPIBroker* mb, CMPIStatus* rc);
  CMPIString* (*newString)(const CMPIBroker* mb, const char* data, CMPIStatus* rc);
  CMPIArray* (*newArray)(const CMPIBroker* mb, CMPICount max, CMPIType type, CMPIStatus* rc);
  CMPIDateTime* (*newDateTime)(const CMPIBroker* mb, CMPIStatus* rc);
  /* binTime is a 64-bit count; interval set to 1 makes it a length of time rather than a point in
     time. */
  CMPIDateTime* (*newDateTimeFromBinary)(const CMPIBroker* mb, CMPIUint64 binTime,
      CMPIBoolean interval, CMPIStatus* rc);
  CMPIDateTime* (*newDateTimeFromChars)(const CMPIBroker* mb, const char* utcTime, CMPIStatus* rc);
  CMPISelectExp* (*newSelectExp)(const CMPIBroker* mb, const char* query, const char* lang,
      CMPIArray** projection, CMPIStatus* st);
  /* Asks whether op's class is type or derives from it. */
  CMPIBoolean (*classPathIsA)(const CMPIBroker* mb, const CMPIObjectPath* op, const char* type,
      CMPIStatus* rc);
  CMPIString* (*toString)(const CMPIBroker* mb, const void* object, CMPIStatus* rc);
  CMPIBoolean (*isOfType)(const CMPIBroker* mb, const void* object, const char* type,
      CMPIStatus* rc);
  CMPIString* (*getType)(const CMPIBroker* mb, const void* object, CMPIStatus* rc);
  CMPIString* (*getMessage)(const CMPIBroker* mb, const char* msgId, const char* defMsg,
      CMPIStatus* rc, CMPICount count, ...);
  /* severity takes a CMPISeverity value, and trace's level takes a CMPILevel one. */
  CMPIStatus (*logMessage)(const CMPIBroker* mb, int severity, const char* id, const char* text,
      const CMPIString* string);
  CMPIStatus (*trace)(const CMPIBroker* mb, int level, const char* component, const char* text,
      const CMPIString* string);
  /* The error starts with the severity, cause and CIM status given here; the setters in
     CMPIErrorFT add the rest. */
  CMPIError* (*newCMPIError)(const CMPIBroker* mb, const char* owner, const char* msgID,
      const char* msg, const CMPIErrorSeverity sev, const CMPIErrorProbableCause pc,
      const CMPIrc cimStatusCode, CMPIStatus* rc);
  /* In order: openMessageFile fills the handle, getMessage2 uses it any number of times, and
     closeMessageFile ends it. */
  CMPIStatus (*openMessageFile)(const CMPIBroker* mb, const char* msgFile,
      CMPIMsgFileHandle* msgFileHandle);
  CMPIStatus (*closeMessageFile)(const CMPIBroker* mb, const CMPIMsgFileHandle msgFileHandle);
  CMPIString* (*getMessage2)(const CMPIBroker* mb, const char* msgId,
      const CMPIMsgFileHandle msgFileHandle, const char* defMsg, CMPIStatus* rc, CMPICount count,
      ...);
};

/* Operating-system services. */
struct _CMPIBrokerExtFT {
  int ftVersion;
  char* (*resolveFileName)(const char* filename);
  /* A nonzero detached starts a thread nobody joins; otherwise keep the returned handle for
     joinThread. */
  CMPI_THREAD_TYPE (*newThread)(CMPI_THREAD_RETURN (CMPI_THREAD_CDECL *start)(void*), void* parm,
      int detached);
  int (*joinThread)(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN* retval);
  int (*exitThread)(CMPI_THREAD_RETURN return_code);
  int (*cancelThread)(CMPI_THREAD_TYPE thread);
  int (*threadSleep)(CMPIUint32 msec);
  /* once points to a flag shared by all callers, so that init runs a single time. */
  int (*threadOnce)(int* once, void (*init)(void));
  int (*createThreadKey)(CMPI_THREAD_KEY_TYPE* key, void (*cleanup)(void*));
  int (*destroyThreadKey)(CMPI_THREAD_KEY_TYPE key);
  void* (*getThreadSpecific)(CMPI_THREAD_KEY_TYPE key);
  int (*setThreadSpecific)(CMPI_THREAD_KEY_TYPE key, void* value);
  /* Mutexes and conditions made here go back through destroyMutex and destroyCondition. */
  CMPI_MUTEX_TYPE (*newMutex)(int opt);
  void (*destroyMutex)(CMPI_MUTEX_TYPE mutex);
  void (*lockMutex)(CMPI_MUTEX_TYPE mutex);
  void (*unlockMutex)(CMPI_MUTEX_TYPE mutex);
  CMPI_COND_TYPE (*newCondition)(int opt);
  void (*destroyCondition)(CMPI_COND_TYPE cond);
  int (*condWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex);
  int (*timedCondWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex, struct timespec* wait);
  int (*signalCondition)(CMPI_COND_TYPE cond);
};

/* Explicit memory management: mark/release bracket broker allocations, the
 * free* calls release one object early. */
struct _CMPIBrokerMemFT {
  /* A const member makes the struct unassignable in both C and C++; providers only read the
     broker's table. */
  const int ftVersion;
  /* The CMPIGcStat* from mark is what release takes, so each release goes back to one earlier
     mark. */
  CMPIGcStat* (*mark)(const CMPIBroker* mb, CMPIStatus* rc);
  CMPIStatus (*release)(const CMPIBroker* mb, const CMPIGcStat* gc);
  /* Memory from cmpiMalloc, cmpiCalloc, cmpiRealloc and cmpiStrDup goes back through cmpiFree. */
  void* (*cmpiMalloc)(const CMPIBroker* mb, size_t size);
  void* (*cmpiCalloc)(const CMPIBroker* mb, size_t nElems, size_t sizeElem);
  void* (*cmpiRealloc)(const CMPIBroker* mb, void* ptr, size_t size);
  char* (*cmpiStrDup)(const CMPIBroker* mb, const char* str);
  void (*cmpiFree)(const CMPIBroker* mb, void* ptr);
  void (*freeInstance)(const CMPIBroker* mb, CMPIInstance* inst);
  void (*freeObjectPath)(const CMPIBroker* mb, CMPIObjectPath* obj);
  void (*freeArgs)(const CMPIBroker* mb, CMPIArgs* args);
  void (*freeString)(const CMPIBroker* mb, CMPIString* str);
  void (*freeArray)(const CMPIBroker* mb, CMPIArray* array);
  void (*freeDateTime)(const CMPIBroker* mb, CMPIDateTime* date);
  void (*freeSelectExp)(const CMPIBroker* mb, CMPISelectExp* se);
};

/* ---- Call objects ------------------------------------------------------- */

/* The broker owns the context of a call; entries are looked up by the names
 * above. */
struct _CMPIContext {
  /* The broker's context for one call, read only through ft. */
  void* hdl;
  CMPIContextFT* ft;
};

struct _CMPIContextFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIContext* ctx);
  CMPIContext* (*clone)(const CMPIContext* ctx, CMPIStatus* rc);
  CMPIData (*getEntry)(const CMPIContext* ctx, const char* name, CMPIStatus* rc);
  /* getEntryAt with getEntryCount walks all entries, at indexes 0 to the count less one, and also
     hands back each name. */
  CMPIData (*getEntryAt)(const CMPIContext* ctx, CMPICount index, CMPIString** name,
      CMPIStatus* rc);
  CMPICount (*getEntryCount)(const CMPIContext* ctx, CMPIStatus* rc);
  CMPIStatus (*addEntry)(const CMPIContext* ctx, const char* name, const CMPIValue* value,
      const CMPIType type);
};

/* The broker owns the result; returned objects are copied by the broker. */
struct _CMPIResult {
  void* hdl;
  CMPIResultFT* ft;
};

struct _CMPIResultFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIResult* rslt);
  CMPIResult* (*clone)(const CMPIResult* rslt, CMPIStatus* rc);
  /* Results go out through returnData, returnInstance or returnObjectPath, one call per item, then
     one returnDone after the last. */
  CMPIStatus (*returnData)(const CMPIResult* rslt, const CMPIValue* value, const CMPIType type);
  CMPIStatus (*returnInstance)(const CMPIResult* rslt, const CMPIInstance* inst);
  CMPIStatus (*returnObjectPath)(const CMPIResult* rslt, const CMPIObjectPath* ref);
  CMPIStatus (*returnDone)(const CMPIResult* rslt);
  /* er is a CMPIError made by newCMPIError. */
  CMPIStatus (*returnError)(const CMPIResult* rslt, const CMPIError* er);
};

struct _CMPIError {
  void* hdl;
  CMPIErrorFT* ft;
};

struct _CMPIErrorFT {
  /* CMPISint32 is an int on LP64, so this layout matches the int ftVersion of the other tables. */
  CMPISint32 ftVersion;
  CMPIStatus (*release)(CMPIError* er);
  CMPIError* (*clone)(const CMPIError* er, CMPIStatus* rc);
  CMPIErrorType (*getErrorType)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getOtherErrorType)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getOwningEntity)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getMessageID)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getMessage)(const CMPIError* er, CMPIStatus* rc);
  CMPIErrorSeverity (*getPerceivedSeverity)(const CMPIError* er, CMPIStatus* rc);
  CMPIErrorProbableCause (*getProbableCause)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getProbableCauseDescription)(const CMPIError* er, CMPIStatus* rc);
  CMPIArray* (*getRecommendedActions)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getErrorSource)(const CMPIError* er, CMPIStatus* rc);
  CMPIErrorSrcFormat (*getErrorSourceFormat)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getOtherErrorSourceFormat)(const CMPIError* er, CMPIStatus* rc);
  /* The CIM status code the error was made with, one of the CMPIrc values. */
  CMPIrc (*getCIMStatusCode)(const CMPIError* er, CMPIStatus* rc);
  CMPIString* (*getCIMStatusCodeDescription)(const CMPIError* er, CMPIStatus* rc);
  CMPIArray* (*getMessageArguments)(const CMPIError* er, CMPIStatus* rc);
  CMPIStatus (*setErrorType)(CMPIError* er, const CMPIErrorType et);
  CMPIStatus (*setOtherErrorType)(CMPIError* er, const char* ot);
  CMPIStatus (*setProbableCauseDescription)(CMPIError* er, const char* pcd);
  CMPIStatus (*setRecommendedActions)(CMPIError* er, const CMPIArray* ra);
  CMPIStatus (*setErrorSource)(CMPIError* er, const char* es);
  CMPIStatus (*setErrorSourceFormat)(CMPIError* er, const CMPIErrorSrcFormat esf);
  CMPIStatus (*setOtherErrorSourceFormat)(CMPIError* er, const char* oef);
  CMPIStatus (*setCIMStatusCodeDescription)(CMPIError* er, const char* scd);
  CMPIStatus (*setMessageArguments)(CMPIError* er, CMPIArray* values);
};

/* ---- Data objects ------------------------------------------------------- */

/* All made by the broker (CMPIBrokerEncFT); see the ownership rule above. */
struct _CMPIInstance {
  void* hdl;
  CMPIInstanceFT* ft;
};

struct _CMPIInstanceFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIInstance* inst);
  CMPIInstance* (*clone)(const CMPIInstance* inst, CMPIStatus* rc);
  /* Answers a CMPIData whose state bits tell whether the property was found and set; check them
     before using value. */
  CMPIData (*getProperty)(const CMPIInstance* inst, const char* name, CMPIStatus* rc);
  CMPIData (*getPropertyAt)(const CMPIInstance* inst, CMPICount index, CMPIString** name,
      CMPIStatus* rc);
  CMPICount (*getPropertyCount)(const CMPIInstance* inst, CMPIStatus* rc);
  /* value points to a CMPIValue holding the member that type names; for CMPI_chars that is
     value.chars. */
  CMPIStatus (*setProperty)(const CMPIInstance* inst, const char* name, const CMPIValue* value,
      CMPIType type);
  CMPIObjectPath* (*getObjectPath)(const CMPIInstance* inst, CMPIStatus* rc);
  /* propertyList is NULL-terminated; keys names the key properties that stay whatever the list
     says. */
  CMPIStatus (*setPropertyFilter)(CMPIInstance* inst, const char** propertyList, const char** keys);
  CMPIStatus (*setObjectPath)(CMPIInstance* inst, const CMPIObjectPath* op);
  /* origin names the class the property comes from. */
  CMPIStatus (*setPropertyWithOrigin)(const CMPIInstance* inst, const char* name,
      const CMPIValue* value, const CMPIType type, const char* origin);
};

struct _CMPIObjectPath {
  void* hdl;
  CMPIObjectPathFT* ft;
};

struct _CMPIObjectPathFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIObjectPath* op);
  CMPIObjectPath* (*clone)(const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIStatus (*setNameSpace)(CMPIObjectPath* op, const char* ns);
  CMPIString* (*getNameSpace)(const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIStatus (*setHostname)(CMPIObjectPath* op, const char* hn);
  CMPIString* (*getHostname)(const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIStatus (*setClassName)(CMPIObjectPath* op, const char* cn);
  CMPIString* (*getClassName)(const CMPIObjectPath* op, CMPIStatus* rc);
  /* Keys use the same value-and-type pair as properties, with the key kinds listed above. */
  CMPIStatus (*addKey)(CMPIObjectPath* op, const char* name, const CMPIValue* value,
      const CMPIType type);
  /* getKeyAt with getKeyCount walks the keys by index from 0. */
  CMPIData (*getKey)(const CMPIObjectPath* op, const char* name, CMPIStatus* rc);
  CMPIData (*getKeyAt)(const CMPIObjectPath* op, CMPICount index, CMPIString** name,
      CMPIStatus* rc);
  CMPICount (*getKeyCount)(const CMPIObjectPath* op, CMPIStatus* rc);
  CMPIStatus (*setNameSpaceFromObjectPath)(CMPIObjectPath* op, const CMPIObjectPath* src);
  /* Copies host and namespace from src and leaves class and keys as they are. */
  CMPIStatus (*setHostAndNameSpaceFromObjectPath)(CMPIObjectPath* op, const CMPIObjectPath* src);
  CMPIData (*getClassQualifier)(const CMPIObjectPath* op, const char* qName, CMPIStatus* rc);
  CMPIData (*getPropertyQualifier)(const CMPIObjectPath* op, const char* pName, const char* qName,
      CMPIStatus* rc);
  CMPIData (*getMethodQualifier)(const CMPIObjectPath* op, const char* methodName,
      const char* qName, CMPIStatus* rc);
  CMPIData (*getParameterQualifier)(const CMPIObjectPath* op, const char* mName, const char* pName,
      const char* qName, CMPIStatus* rc);
  /* Gives the whole path as one CMPIString. */
  CMPIString* (*toString)(const CMPIObjectPath* op, CMPIStatus* rc);
};

struct _CMPIArgs {
  void* hdl;
  CMPIArgsFT* ft;
};

struct _CMPIArgsFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIArgs* as);
  CMPIArgs* (*clone)(const CMPIArgs* as, CMPIStatus* rc);
  /* Fills the out args of an invokeMethod, one name per parameter. */
  CMPIStatus (*addArg)(const CMPIArgs* as, const char* name, const CMPIValue* value,
      const CMPIType type);
  CMPIData (*getArg)(const CMPIArgs* as, const char* name, CMPIStatus* rc);
  CMPIData (*getArgAt)(const CMPIArgs* as, CMPICount index, CMPIString** name, CMPIStatus* rc);
  CMPICount (*getArgCount)(const CMPIArgs* as, CMPIStatus* rc);
};

/* getCharPtr may return NULL; the characters belong to the string. */
struct _CMPIString {
  void* hdl;
  CMPIStringFT* ft;
};

struct _CMPIStringFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIString* st);
  CMPIString* (*clone)(const CMPIString* st, CMPIStatus* rc);
  const char* (*getCharPtr)(const CMPIString* st, CMPIStatus* rc);
};

/* getSimpleType answers the element type, without CMPI_ARRAY. */
struct _CMPIArray {
  void* hdl;
  CMPIArrayFT* ft;
};

struct _CMPIArrayFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIArray* ar);
  CMPIArray* (*clone)(const CMPIArray* ar, CMPIStatus* rc);
  /* getSize gives the element count; getElementAt and setElementAt take indexes below it. */
  CMPICount (*getSize)(const CMPIArray* ar, CMPIStatus* rc);
  CMPIType (*getSimpleType)(const CMPIArray* ar, CMPIStatus* rc);
  CMPIData (*getElementAt)(const CMPIArray* ar, CMPICount index, CMPIStatus* rc);
  /* type is the element code, the one getSimpleType answers. */
  CMPIStatus (*setElementAt)(CMPIArray* ar, CMPICount index, const CMPIValue* value, CMPIType type);
};

struct _CMPIEnumeration {
  void* hdl;
  CMPIEnumerationFT* ft;
};

struct _CMPIEnumerationFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIEnumeration* en);
  CMPIEnumeration* (*clone)(const CMPIEnumeration* en, CMPIStatus* rc);
  /* Loop by asking hasNext before each getNext; getNext's CMPIData holds the next item. */
  CMPIData (*getNext)(const CMPIEnumeration* en, CMPIStatus* rc);
  CMPIBoolean (*hasNext)(const CMPIEnumeration* en, CMPIStatus* rc);
  /* Turns the items into a CMPIArray. */
  CMPIArray* (*toArray)(const CMPIEnumeration* en, CMPIStatus* rc);
};

struct _CMPIDateTime {
  void* hdl;
  CMPIDateTimeFT* ft;
};

struct _CMPIDateTimeFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIDateTime* dt);
  CMPIDateTime* (*clone)(const CMPIDateTime* dt, CMPIStatus* rc);
  /* getBinaryFormat is the 64-bit form newDateTimeFromBinary takes; isInterval tells a point from
     a length. */
  CMPIUint64 (*getBinaryFormat)(const CMPIDateTime* dt, CMPIStatus* rc);
  CMPIString* (*getStringFormat)(const CMPIDateTime* dt, CMPIStatus* rc);
  CMPIBoolean (*isInterval)(const CMPIDateTime* dt, CMPIStatus* rc);
};

/* ---- Queries ------------------------------------------------------------ */

struct _CMPISelectExp {
  void* hdl;
  CMPISelectExpFT* ft;
};

struct _CMPISelectExpFT {
  int ftVersion;
  CMPIStatus (*release)(CMPISelectExp* se);
  CMPISelectExp* (*clone)(const CMPISelectExp* se, CMPIStatus* rc);
  /* Tests one instance against the query; evaluateUsingAccessor does the same for data that is not
     an instance, through the accessor and parm. */
  CMPIBoolean (*evaluate)(const CMPISelectExp* se, const CMPIInstance* inst, CMPIStatus* rc);
  CMPIString* (*getString)(const CMPISelectExp* se, CMPIStatus* rc);
  CMPISelectCond* (*getDOC)(const CMPISelectExp* se, CMPIStatus* rc);
  CMPISelectCond* (*getCOD)(const CMPISelectExp* se, CMPIStatus* rc);
  CMPIBoolean (*evaluateUsingAccessor)(const CMPISelectExp* se, CMPIAccessor* accessor, void* parm,
      CMPIStatus* rc);
};

struct _CMPISelectCond {
  void* hdl;
  CMPISelectCondFT* ft;
};

struct _CMPISelectCondFT {
  /* A const member, as in CMPIBrokerMemFT. */
  const int ftVersion;
  CMPIStatus (*release)(CMPISelectCond* sc);
  CMPISelectCond* (*clone)(const CMPISelectCond* sc, CMPIStatus* rc);
  /* Returns the number of subconditions and writes CMPI_COND_DOC or CMPI_COND_COD to *type;
     getSubCondAt takes indexes below that count. */
  CMPICount (*getCountAndType)(const CMPISelectCond* sc, int* type, CMPIStatus* rc);
  CMPISubCond* (*getSubCondAt)(const CMPISelectCond* sc, CMPICount index, CMPIStatus* rc);
};

struct _CMPISubCond {
  void* hdl;
  CMPISubCondFT* ft;
};

struct _CMPISubCondFT {
  int ftVersion;
  CMPIStatus (*release)(CMPISubCond* sc);
  CMPISubCond* (*clone)(const CMPISubCond* sc, CMPIStatus* rc);
  CMPICount (*getCount)(const CMPISubCond* sc, CMPIStatus* rc);
  /* Predicates by index below getCount, or by property name through getPredicate. */
  CMPIPredicate* (*getPredicateAt)(const CMPISubCond* sc, CMPICount index, CMPIStatus* rc);
  CMPIPredicate* (*getPredicate)(const CMPISubCond* sc, const char* name, CMPIStatus* rc);
};

struct _CMPIPredicate {
  void* hdl;
  CMPIPredicateFT* ft;
};

struct _CMPIPredicateFT {
  int ftVersion;
  CMPIStatus (*release)(CMPIPredicate* pr);
  CMPIPredicate* (*clone)(const CMPIPredicate* pr, CMPIStatus* rc);
  /* Writes the type, the operator and both sides of the predicate through the out pointers. */
  CMPIStatus (*getData)(const CMPIPredicate* pr, CMPIType* type, CMPIPredOp* op, CMPIString** lhs,
      CMPIString** rhs);
  CMPIBoolean (*evaluateUsingAccessor)(const CMPIPredicate* pr, CMPIAccessor* accessorFnc,
      void* parm, CMPIStatus* rc);
};

/* ---- Provider side (MI) ------------------------------------------------- */

/* The provider owns each MI object and its table: hdl is ours, and both must
 * stay valid until cleanup returns. Every table starts with ftVersion (set
 * CMPIVersion200), miVersion and miName, then cleanup. Brokers do not check
 * slots for NULL, so fill every one; unsupported operations answer
 * CMPI_RC_ERR_NOT_SUPPORTED. */
typedef struct _CMPIInstanceMI CMPIInstanceMI;
typedef struct _CMPIAssociationMI CMPIAssociationMI;
typedef struct _CMPIMethodMI CMPIMethodMI;
typedef struct _CMPIPropertyMI CMPIPropertyMI;
typedef struct _CMPIIndicationMI CMPIIndicationMI;
typedef struct _CMPIInstanceMIFT CMPIInstanceMIFT;
typedef struct _CMPIAssociationMIFT CMPIAssociationMIFT;
typedef struct _CMPIMethodMIFT CMPIMethodMIFT;
typedef struct _CMPIPropertyMIFT CMPIPropertyMIFT;
typedef struct _CMPIIndicationMIFT CMPIIndicationMIFT;

struct _CMPIInstanceMI {
  /* hdl is the provider's pointer to its own object; each call gets mi back, so the provider finds
     itself through mi->hdl. */
  const void* hdl;
  CMPIInstanceMIFT* ft;
};

struct _CMPIInstanceMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  /* terminating set means the broker is shutting down and the MI must clean up; when it is clear,
     only this MI is being unloaded, and DO_NOT_UNLOAD or NEVER_UNLOAD may refuse. */
  CMPIStatus (*cleanup)(CMPIInstanceMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* op gives the namespace and class; names go back through returnObjectPath. */
  CMPIStatus (*enumerateInstanceNames)(CMPIInstanceMI* mi, const CMPIContext* ctx,
      const CMPIResult* rslt, const CMPIObjectPath* op);
  CMPIStatus (*enumerateInstances)(CMPIInstanceMI* mi, const CMPIContext* ctx,
      const CMPIResult* rslt, const CMPIObjectPath* op, const char** properties);
  /* op carries the keys of the one instance asked for. */
  CMPIStatus (*getInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const char** properties);
  CMPIStatus (*createInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const CMPIInstance* inst);
  CMPIStatus (*modifyInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const CMPIInstance* inst, const char** properties);
  CMPIStatus (*deleteInstance)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op);
  /* query and lang have the same meaning as in the broker's execQuery. */
  CMPIStatus (*execQuery)(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const char* query, const char* lang);
};

struct _CMPIAssociationMI {
  void* hdl;
  CMPIAssociationMIFT* ft;
};

struct _CMPIAssociationMIFT {
  int ftVersion;
  /* A const CMPISint32 has int size, so this table lines up with the others. */
  const CMPISint32 miVersion;
  const char* miName;
  CMPIStatus (*cleanup)(CMPIAssociationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* op names the source object; the four names narrow the traversal as in the broker's
     associators. */
  CMPIStatus (*associators)(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const char* asscClass, const char* resultClass, const char* role,
      const char* resultRole, const char** properties);
  CMPIStatus (*associatorNames)(CMPIAssociationMI* mi, const CMPIContext* ctx,
      const CMPIResult* rslt, const CMPIObjectPath* op, const char* assocClass,
      const char* resultClass, const char* role, const char* resultRole);
  CMPIStatus (*references)(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const char* resultClass, const char* role, const char** properties);
  CMPIStatus (*referenceNames)(CMPIAssociationMI* mi, const CMPIContext* ctx,
      const CMPIResult* rslt, const CMPIObjectPath* op, const char* resultClass, const char* role);
};

struct _CMPIMethodMI {
  void* hdl;
  CMPIMethodMIFT* ft;
};

struct _CMPIMethodMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  CMPIStatus (*cleanup)(CMPIMethodMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* in holds the input parameters and out receives the outputs; the method's return value goes
     back through rslt with returnData. */
  CMPIStatus (*invokeMethod)(CMPIMethodMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const char* method, const CMPIArgs* in, CMPIArgs* out);
};

struct _CMPIPropertyMI {
  void* hdl;
  CMPIPropertyMIFT* ft;
};

/* Some brokers know only the first six slots; filling all seven is safe. */
struct _CMPIPropertyMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  CMPIStatus (*cleanup)(CMPIPropertyMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* data arrives by value, all 24 bytes, not through a pointer. */
  CMPIStatus (*setProperty)(CMPIPropertyMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* op, const char* name, const CMPIData data);
  CMPIStatus (*getProperty)(CMPIPropertyMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
      const CMPIObjectPath* instPath, const char* name);
  CMPIStatus (*setPropertyWithOrigin)(CMPIPropertyMI* mi, const CMPIContext* ctx,
      const CMPIResult* rslt, CMPIObjectPath* op, const char* name, const CMPIData data,
      const char* origin);
};

struct _CMPIIndicationMI {
  void* hdl;
  CMPIIndicationMIFT* ft;
};

/* Brokers call the filter functions with an extra CMPIResult* when ftVersion
 * is below 100, so it must say 200. */
struct _CMPIIndicationMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
  CMPIStatus (*cleanup)(CMPIIndicationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
  /* Lets the provider accept or refuse a subscription of owner to className. */
  CMPIStatus (*authorizeFilter)(CMPIIndicationMI* mi, const CMPIContext* ctx,
      const CMPISelectExp* filter, const char* className, const CMPIObjectPath* op,
      const char* owner);
  /* Asks whether the broker must poll for the class instead of having the provider deliver. */
  CMPIStatus (*mustPoll)(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
      const char* className, const CMPIObjectPath* classPath);
  /* firstActivation is set for the first filter on the class, and lastActiviation below for the
     last one to go. */
  CMPIStatus (*activateFilter)(CMPIIndicationMI* mi, const CMPIContext* ctx,
      const CMPISelectExp* filter, const char* className, const CMPIObjectPath* classPath,
      CMPIBoolean firstActivation);
  CMPIStatus (*deActivateFilter)(CMPIIndicationMI* mi, const CMPIContext* ctx,
      const CMPISelectExp* filter, const char* className, const CMPIObjectPath* classPath,
      CMPIBoolean lastActiviation);
  /* Between enableIndications and disableIndications the provider sends indications through
     deliverIndication. */
  CMPIStatus (*enableIndications)(CMPIIndicationMI* mi, const CMPIContext* ctx);
  CMPIStatus (*disableIndications)(CMPIIndicationMI* mi, const CMPIContext* ctx);
};

/* Factories the broker looks up in the library, per MI type T (Instance,
 * Association, Method, Property, Indication), preferring the first:
 *   CMPI_EXTERN_C CMPI<T>MI* _Generic_Create_<T>MI(const CMPIBroker* mb,
 *       const CMPIContext* ctx, const char* miName, CMPIStatus* rc);
 *   CMPI_EXTERN_C CMPI<T>MI* <provider>_Create_<T>MI(const CMPIBroker* mb,
 *       const CMPIContext* ctx, CMPIStatus* rc);
 * rc arrives as {CMPI_RC_OK, NULL}; returning NULL or setting another code
 * fails the load. */

#ifdef __cplusplus
}
#endif

#endif /* NEXA_PLATFORM_CMPI_NEXACMPI_H */
