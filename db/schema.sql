-- The system's database: metadata tables, layer data, blobs, backups, attached files, host
-- tables, the one-row table Single and the generators, for Firebird 3, SQL dialect 3, database
-- character set WIN1251. Every object is created unquoted so that any letter case reaches it.
--
-- Run by `quillon db create PATH` and by the test fixture: statements end with ";" (or with the
-- terminator that SET TERM sets); comments and blank lines are skipped.
--
-- Server behaviour the system relies on:
--   * RVersion of a layer-data row goes up by exactly 1 on every stored change, whatever the
--     UPDATE writes, and stays as written (normally null) on insert;
--   * CreateDate/CreaterUser are set on insert, UpdateDate/UpdaterUser on insert and update, by
--     the server (the client never writes them);
--   * an insert that omits ID (or passes null) gets one from G_Shared where the system inserts
--     without ID;
--   * deleted layer-data rows are logged in DelRecIndexes (TABLEID 174);
--   * no foreign keys: the client keeps referential order itself;
--   * the layers of users, groups, memberships and rights (aliases "Платформа.Права.*"): their
--     rows, descriptions and fields are changed only by an administrator (QUILLON_IS_ADMIN): on
--     an embedded database anyone, on a server SYSDBA and the logins holding the role
--     QUILLON_ADMIN that `quillon db create` makes there; anyone else's change fails with
--     E_RIGHTS_ADMIN_ONLY naming the layer;
--   * the description of any layer (Layers, LayerFields, LayerControlRules, and LayerNeedControl
--     rows without a task) is changed only by an administrator as well: the row guards are made
--     from it, so a user's own client must not move a layer or a field from under them; anyone
--     else's change fails with E_LAYERS_ADMIN_ONLY naming the layer.

CREATE GENERATOR G_Shared;
CREATE GENERATOR G_LD_BACKUP;
CREATE GENERATOR G_SignDocRecords;

-- One row, always: existence checks count through it and generator selects read one row.
CREATE TABLE Single (
  ID INTEGER NOT NULL PRIMARY KEY
);
INSERT INTO Single (ID) VALUES (1);
CREATE EXCEPTION E_SINGLE 'Таблица Single содержит ровно одну запись';

SET TERM ^ ;
CREATE TRIGGER Single_BID FOR Single ACTIVE BEFORE INSERT OR DELETE POSITION 0 AS
BEGIN
  EXCEPTION E_SINGLE;
END^
SET TERM ; ^

-- Long lists of values a statement compares with (IN lists longer than a bound list takes):
-- the client writes them here under a number of their own, in the statement's transaction, and
-- the statement reads them through the index ("ID in (select IntValue from ListValues where
-- ListNo = ?)"). The rows end with the transaction.
CREATE GLOBAL TEMPORARY TABLE ListValues (
  ListNo BIGINT NOT NULL,
  IntValue BIGINT,
  TextValue VARCHAR(1024)
) ON COMMIT DELETE ROWS;
CREATE INDEX ListValues_Int ON ListValues (ListNo, IntValue);
CREATE INDEX ListValues_Text ON ListValues (ListNo, TextValue);

-- ---------------------------------------------------------------------------------------------
-- Metadata

CREATE TABLE Layers (
  ID INTEGER NOT NULL PRIMARY KEY,
  Name VARCHAR(255),
  LayerType INTEGER,
  TableName VARCHAR(255),
  ReadOnly INTEGER DEFAULT 0,
  UseVersions INTEGER DEFAULT 0,
  MacrosName VARCHAR(255),
  FacialAccCls INTEGER,
  Alias VARCHAR(255) NOT NULL,
  Version VARCHAR(255),
  Note VARCHAR(1024),
  IsMultiBudget INTEGER,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  CryptoStatus INTEGER,
  RVersion INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE UNIQUE INDEX Layers_Alias ON Layers COMPUTED BY (UPPER(Alias));
CREATE INDEX Layers_LayerType ON Layers (LayerType);

CREATE TABLE LayerFields (
  ID INTEGER NOT NULL PRIMARY KEY,
  RecordIndex INTEGER NOT NULL,
  ProgIndex INTEGER DEFAULT 602 NOT NULL,
  FieldName VARCHAR(255),
  DisplayLabel VARCHAR(255),
  DBName VARCHAR(255),
  FieldType INTEGER,
  FieldRole INTEGER,
  DefaultValue VARCHAR(255),
  ReadOnly INTEGER DEFAULT 0,
  Required INTEGER DEFAULT 0,
  Hidden INTEGER DEFAULT 0,
  FieldSize INTEGER DEFAULT 0,
  Mask VARCHAR(255),
  ClsName VARCHAR(255),
  ClsStoredName VARCHAR(255),
  EnumRef INTEGER,
  HandlerName VARCHAR(255),
  LinkedField INTEGER,
  LinkedName VARCHAR(255),
  AggregateFunc VARCHAR(32),
  Formula1 VARCHAR(512),
  Formula2 VARCHAR(512),
  FieldPosition INTEGER,
  Width INTEGER,
  ValidateValues INTEGER DEFAULT 0,
  AggregationType INTEGER DEFAULT 0,
  NaturalKey INTEGER,
  FieldTypeRef INTEGER,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE INDEX LayerFields_RecordIndex ON LayerFields (RecordIndex);

CREATE TABLE LayerFieldTypes (
  ID INTEGER NOT NULL PRIMARY KEY,
  Alias VARCHAR(255)
);

CREATE TABLE LayerFieldTypesDetail (
  ID INTEGER NOT NULL PRIMARY KEY,
  RecordIndex INTEGER NOT NULL,
  Alias VARCHAR(255),
  Context VARCHAR(255),
  Mask VARCHAR(255),
  Note VARCHAR(1024),
  ErrorMessage VARCHAR(1024),
  FieldSize INTEGER,
  MasterFieldType INTEGER,
  RegExp VARCHAR(2048)
);
CREATE INDEX LayerFieldTypesDetail_Rec ON LayerFieldTypesDetail (RecordIndex);

CREATE TABLE LayerTypes (
  ID INTEGER NOT NULL PRIMARY KEY,
  Name VARCHAR(255),
  TableName VARCHAR(255),
  ReadOnly INTEGER,
  UseVersions INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);

CREATE TABLE Enums (
  ID INTEGER NOT NULL PRIMARY KEY,
  Name VARCHAR(255) NOT NULL,
  FacialAccCls INTEGER,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  CryptoStatus INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE UNIQUE INDEX Enums_Name ON Enums COMPUTED BY (UPPER(Name));

CREATE TABLE EnumValues (
  ID INTEGER NOT NULL PRIMARY KEY,
  EnumRef INTEGER NOT NULL,
  Val INTEGER NOT NULL,
  Name VARCHAR(255) NOT NULL,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE UNIQUE INDEX EnumValues_EnumVal ON EnumValues (EnumRef, Val);

CREATE TABLE LayerNeedControl (
  ID INTEGER NOT NULL PRIMARY KEY,
  ControlRef INTEGER,
  SoftControl INTEGER,
  LayerRef INTEGER,
  TaskRef INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE INDEX LayerNeedControl_LayerRef ON LayerNeedControl (LayerRef);

CREATE TABLE LayerControlRules (
  ID INTEGER NOT NULL PRIMARY KEY,
  RecordIndex INTEGER,
  ProgIndex INTEGER DEFAULT 602,
  ControlRule VARCHAR(255),
  ControlMessage VARCHAR(255),
  SoftControl INTEGER,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE INDEX LayerControlRules_Rec ON LayerControlRules (RecordIndex);

CREATE TABLE LayerTasks (
  ID INTEGER NOT NULL PRIMARY KEY,
  RejectDate INTEGER,
  AcceptDate INTEGER,
  LayerRef INTEGER,
  LayerVersion INTEGER,
  TaskNumber BIGINT,
  OwnerUser INTEGER,
  ExecuterUser INTEGER,
  FacialAccCls INTEGER,
  RejectCls INTEGER,
  RejectCause INTEGER,
  DocStateRef INTEGER,
  CreateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);

-- ---------------------------------------------------------------------------------------------
-- Layer data: the shared table of layer rows. A layer's own fields map to the generic columns
-- through LayerFields.DBName.

CREATE TABLE LayerData (
  ID INTEGER NOT NULL PRIMARY KEY,
  LayerRef INTEGER NOT NULL,
  TaskRef INTEGER,
  LayerVersion INTEGER,
  FacialAccCls INTEGER,
  OwnerUser INTEGER,
  ExecuterUser INTEGER,
  RVersion INTEGER,
  DocStateRef INTEGER,
  UpdateStatus INTEGER,
  UpdateGroupIndex INTEGER,
  CreateDate TIMESTAMP,
  UpdateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdaterUser VARCHAR(15),
  CryptoStatus INTEGER,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  SenderID_forCheck INTEGER,
  IsDeleted INTEGER,
  FUID INTEGER,
  IsVised INTEGER,
  ServerError VARCHAR(1024),
  DocSuspended INTEGER,
  AcceptDate INTEGER,
  RejectDate INTEGER,
  DateOpen INTEGER,
  DateClose INTEGER,
  RejectCause VARCHAR(1024),
  LockStatus INTEGER,
  LockInfo VARCHAR(64),
  NaturalKey VARCHAR(1024),
  BudgetRef INTEGER,
  UpdateRecordIndex INTEGER,
  REG_DATE INTEGER,
  STRFIELD00 VARCHAR(1024),
  STRFIELD01 VARCHAR(1024),
  STRFIELD02 VARCHAR(1024),
  STRFIELD03 VARCHAR(1024),
  STRFIELD04 VARCHAR(1024),
  STRFIELD05 VARCHAR(1024),
  STRFIELD06 VARCHAR(1024),
  STRFIELD07 VARCHAR(1024),
  STRFIELD08 VARCHAR(1024),
  STRFIELD09 VARCHAR(1024),
  STRFIELD10 VARCHAR(1024),
  STRFIELD11 VARCHAR(1024),
  STRFIELD12 VARCHAR(1024),
  STRFIELD13 VARCHAR(1024),
  STRFIELD14 VARCHAR(1024),
  STRFIELD15 VARCHAR(1024),
  STRFIELD16 VARCHAR(1024),
  STRFIELD17 VARCHAR(1024),
  STRFIELD18 VARCHAR(1024),
  STRFIELD19 VARCHAR(1024),
  STRFIELD20 VARCHAR(1024),
  STRFIELD21 VARCHAR(1024),
  STRFIELD22 VARCHAR(1024),
  STRFIELD23 VARCHAR(1024),
  STRFIELD24 VARCHAR(1024),
  STRFIELD25 VARCHAR(1024),
  STRFIELD26 VARCHAR(1024),
  STRFIELD27 VARCHAR(1024),
  STRFIELD28 VARCHAR(1024),
  STRFIELD29 VARCHAR(1024),
  STRFIELD30 VARCHAR(1024),
  STRFIELD31 VARCHAR(1024),
  STRFIELD32 VARCHAR(1024),
  STRFIELD33 VARCHAR(1024),
  STRFIELD34 VARCHAR(1024),
  STRFIELD35 VARCHAR(1024),
  STRFIELD36 VARCHAR(1024),
  STRFIELD37 VARCHAR(1024),
  STRFIELD38 VARCHAR(1024),
  STRFIELD39 VARCHAR(1024),
  INTFIELD00 INTEGER,
  INTFIELD01 INTEGER,
  INTFIELD02 INTEGER,
  INTFIELD03 INTEGER,
  INTFIELD04 INTEGER,
  INTFIELD05 INTEGER,
  INTFIELD06 INTEGER,
  INTFIELD07 INTEGER,
  INTFIELD08 INTEGER,
  INTFIELD09 INTEGER,
  INTFIELD10 INTEGER,
  INTFIELD11 INTEGER,
  INTFIELD12 INTEGER,
  INTFIELD13 INTEGER,
  INTFIELD14 INTEGER,
  INTFIELD15 INTEGER,
  INTFIELD16 INTEGER,
  INTFIELD17 INTEGER,
  INTFIELD18 INTEGER,
  INTFIELD19 INTEGER,
  INTFIELD20 INTEGER,
  INTFIELD21 INTEGER,
  INTFIELD22 INTEGER,
  INTFIELD23 INTEGER,
  INTFIELD24 INTEGER,
  INTFIELD25 INTEGER,
  INTFIELD26 INTEGER,
  INTFIELD27 INTEGER,
  INTFIELD28 INTEGER,
  INTFIELD29 INTEGER,
  INTFIELD30 INTEGER,
  INTFIELD31 INTEGER,
  INTFIELD32 INTEGER,
  INTFIELD33 INTEGER,
  INTFIELD34 INTEGER,
  INTFIELD35 INTEGER,
  INTFIELD36 INTEGER,
  INTFIELD37 INTEGER,
  INTFIELD38 INTEGER,
  INTFIELD39 INTEGER,
  FLOATFIELD00 DOUBLE PRECISION,
  FLOATFIELD01 DOUBLE PRECISION,
  FLOATFIELD02 DOUBLE PRECISION,
  FLOATFIELD03 DOUBLE PRECISION,
  FLOATFIELD04 DOUBLE PRECISION,
  FLOATFIELD05 DOUBLE PRECISION,
  FLOATFIELD06 DOUBLE PRECISION,
  FLOATFIELD07 DOUBLE PRECISION,
  FLOATFIELD08 DOUBLE PRECISION,
  FLOATFIELD09 DOUBLE PRECISION,
  FLOATFIELD10 DOUBLE PRECISION,
  FLOATFIELD11 DOUBLE PRECISION,
  FLOATFIELD12 DOUBLE PRECISION,
  FLOATFIELD13 DOUBLE PRECISION,
  FLOATFIELD14 DOUBLE PRECISION,
  FLOATFIELD15 DOUBLE PRECISION,
  FLOATFIELD16 DOUBLE PRECISION,
  FLOATFIELD17 DOUBLE PRECISION,
  FLOATFIELD18 DOUBLE PRECISION,
  FLOATFIELD19 DOUBLE PRECISION,
  FLOATFIELD20 DOUBLE PRECISION,
  FLOATFIELD21 DOUBLE PRECISION,
  FLOATFIELD22 DOUBLE PRECISION,
  FLOATFIELD23 DOUBLE PRECISION,
  FLOATFIELD24 DOUBLE PRECISION,
  FLOATFIELD25 DOUBLE PRECISION,
  FLOATFIELD26 DOUBLE PRECISION,
  FLOATFIELD27 DOUBLE PRECISION,
  FLOATFIELD28 DOUBLE PRECISION,
  FLOATFIELD29 DOUBLE PRECISION,
  DATEFIELD00 DOUBLE PRECISION,
  DATEFIELD01 DOUBLE PRECISION,
  DATEFIELD02 DOUBLE PRECISION,
  DATEFIELD03 DOUBLE PRECISION,
  DATEFIELD04 DOUBLE PRECISION,
  DATEFIELD05 DOUBLE PRECISION,
  DATEFIELD06 DOUBLE PRECISION,
  DATEFIELD07 DOUBLE PRECISION,
  DATEFIELD08 DOUBLE PRECISION,
  DATEFIELD09 DOUBLE PRECISION
);
CREATE INDEX LayerData_LayerRef ON LayerData (LayerRef);
CREATE INDEX LayerData_LayerVersion ON LayerData (LayerRef, LayerVersion);
CREATE INDEX LayerData_UpdateGroup ON LayerData (LayerRef, UpdateGroupIndex);
CREATE INDEX LayerData_NaturalKey ON LayerData (LayerRef, NaturalKey);
CREATE INDEX LayerData_TaskRef ON LayerData (TaskRef);

-- One row per blob value (a record's blob field, a layer's or a field's long text). Binary, so
-- that UTF-16 bodies survive; texts are read as WIN1251 bytes by the client.
CREATE TABLE LayerBlobs (
  RecordID INTEGER NOT NULL,
  ValueIndex INTEGER NOT NULL,
  ValueData BLOB SUB_TYPE 0,
  CONSTRAINT LayerBlobs_PK PRIMARY KEY (RecordID, ValueIndex)
);

-- Backed-up rows of every copy: LayerData's columns plus the copy's own.
CREATE TABLE LayerData_Backup (
  ID INTEGER NOT NULL PRIMARY KEY,
  SourceID INTEGER,
  DocumentID INTEGER,
  BackupDate TIMESTAMP,
  LayerRef INTEGER NOT NULL,
  TaskRef INTEGER,
  LayerVersion INTEGER,
  FacialAccCls INTEGER,
  OwnerUser INTEGER,
  ExecuterUser INTEGER,
  RVersion INTEGER,
  DocStateRef INTEGER,
  UpdateStatus INTEGER,
  UpdateGroupIndex INTEGER,
  CreateDate TIMESTAMP,
  UpdateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdaterUser VARCHAR(15),
  CryptoStatus INTEGER,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  SenderID_forCheck INTEGER,
  IsDeleted INTEGER,
  FUID INTEGER,
  IsVised INTEGER,
  ServerError VARCHAR(1024),
  DocSuspended INTEGER,
  AcceptDate INTEGER,
  RejectDate INTEGER,
  DateOpen INTEGER,
  DateClose INTEGER,
  RejectCause VARCHAR(1024),
  LockStatus INTEGER,
  LockInfo VARCHAR(64),
  NaturalKey VARCHAR(1024),
  BudgetRef INTEGER,
  UpdateRecordIndex INTEGER,
  REG_DATE INTEGER,
  STRFIELD00 VARCHAR(1024),
  STRFIELD01 VARCHAR(1024),
  STRFIELD02 VARCHAR(1024),
  STRFIELD03 VARCHAR(1024),
  STRFIELD04 VARCHAR(1024),
  STRFIELD05 VARCHAR(1024),
  STRFIELD06 VARCHAR(1024),
  STRFIELD07 VARCHAR(1024),
  STRFIELD08 VARCHAR(1024),
  STRFIELD09 VARCHAR(1024),
  STRFIELD10 VARCHAR(1024),
  STRFIELD11 VARCHAR(1024),
  STRFIELD12 VARCHAR(1024),
  STRFIELD13 VARCHAR(1024),
  STRFIELD14 VARCHAR(1024),
  STRFIELD15 VARCHAR(1024),
  STRFIELD16 VARCHAR(1024),
  STRFIELD17 VARCHAR(1024),
  STRFIELD18 VARCHAR(1024),
  STRFIELD19 VARCHAR(1024),
  STRFIELD20 VARCHAR(1024),
  STRFIELD21 VARCHAR(1024),
  STRFIELD22 VARCHAR(1024),
  STRFIELD23 VARCHAR(1024),
  STRFIELD24 VARCHAR(1024),
  STRFIELD25 VARCHAR(1024),
  STRFIELD26 VARCHAR(1024),
  STRFIELD27 VARCHAR(1024),
  STRFIELD28 VARCHAR(1024),
  STRFIELD29 VARCHAR(1024),
  STRFIELD30 VARCHAR(1024),
  STRFIELD31 VARCHAR(1024),
  STRFIELD32 VARCHAR(1024),
  STRFIELD33 VARCHAR(1024),
  STRFIELD34 VARCHAR(1024),
  STRFIELD35 VARCHAR(1024),
  STRFIELD36 VARCHAR(1024),
  STRFIELD37 VARCHAR(1024),
  STRFIELD38 VARCHAR(1024),
  STRFIELD39 VARCHAR(1024),
  INTFIELD00 INTEGER,
  INTFIELD01 INTEGER,
  INTFIELD02 INTEGER,
  INTFIELD03 INTEGER,
  INTFIELD04 INTEGER,
  INTFIELD05 INTEGER,
  INTFIELD06 INTEGER,
  INTFIELD07 INTEGER,
  INTFIELD08 INTEGER,
  INTFIELD09 INTEGER,
  INTFIELD10 INTEGER,
  INTFIELD11 INTEGER,
  INTFIELD12 INTEGER,
  INTFIELD13 INTEGER,
  INTFIELD14 INTEGER,
  INTFIELD15 INTEGER,
  INTFIELD16 INTEGER,
  INTFIELD17 INTEGER,
  INTFIELD18 INTEGER,
  INTFIELD19 INTEGER,
  INTFIELD20 INTEGER,
  INTFIELD21 INTEGER,
  INTFIELD22 INTEGER,
  INTFIELD23 INTEGER,
  INTFIELD24 INTEGER,
  INTFIELD25 INTEGER,
  INTFIELD26 INTEGER,
  INTFIELD27 INTEGER,
  INTFIELD28 INTEGER,
  INTFIELD29 INTEGER,
  INTFIELD30 INTEGER,
  INTFIELD31 INTEGER,
  INTFIELD32 INTEGER,
  INTFIELD33 INTEGER,
  INTFIELD34 INTEGER,
  INTFIELD35 INTEGER,
  INTFIELD36 INTEGER,
  INTFIELD37 INTEGER,
  INTFIELD38 INTEGER,
  INTFIELD39 INTEGER,
  FLOATFIELD00 DOUBLE PRECISION,
  FLOATFIELD01 DOUBLE PRECISION,
  FLOATFIELD02 DOUBLE PRECISION,
  FLOATFIELD03 DOUBLE PRECISION,
  FLOATFIELD04 DOUBLE PRECISION,
  FLOATFIELD05 DOUBLE PRECISION,
  FLOATFIELD06 DOUBLE PRECISION,
  FLOATFIELD07 DOUBLE PRECISION,
  FLOATFIELD08 DOUBLE PRECISION,
  FLOATFIELD09 DOUBLE PRECISION,
  FLOATFIELD10 DOUBLE PRECISION,
  FLOATFIELD11 DOUBLE PRECISION,
  FLOATFIELD12 DOUBLE PRECISION,
  FLOATFIELD13 DOUBLE PRECISION,
  FLOATFIELD14 DOUBLE PRECISION,
  FLOATFIELD15 DOUBLE PRECISION,
  FLOATFIELD16 DOUBLE PRECISION,
  FLOATFIELD17 DOUBLE PRECISION,
  FLOATFIELD18 DOUBLE PRECISION,
  FLOATFIELD19 DOUBLE PRECISION,
  FLOATFIELD20 DOUBLE PRECISION,
  FLOATFIELD21 DOUBLE PRECISION,
  FLOATFIELD22 DOUBLE PRECISION,
  FLOATFIELD23 DOUBLE PRECISION,
  FLOATFIELD24 DOUBLE PRECISION,
  FLOATFIELD25 DOUBLE PRECISION,
  FLOATFIELD26 DOUBLE PRECISION,
  FLOATFIELD27 DOUBLE PRECISION,
  FLOATFIELD28 DOUBLE PRECISION,
  FLOATFIELD29 DOUBLE PRECISION,
  DATEFIELD00 DOUBLE PRECISION,
  DATEFIELD01 DOUBLE PRECISION,
  DATEFIELD02 DOUBLE PRECISION,
  DATEFIELD03 DOUBLE PRECISION,
  DATEFIELD04 DOUBLE PRECISION,
  DATEFIELD05 DOUBLE PRECISION,
  DATEFIELD06 DOUBLE PRECISION,
  DATEFIELD07 DOUBLE PRECISION,
  DATEFIELD08 DOUBLE PRECISION,
  DATEFIELD09 DOUBLE PRECISION
);
CREATE INDEX LayerData_Backup_Copy ON LayerData_Backup (LayerRef, DocumentID);
CREATE INDEX LayerData_Backup_Source ON LayerData_Backup (SourceID);

CREATE TABLE DelRecIndexes (
  RecordID INTEGER,
  TableID INTEGER
);
CREATE INDEX DelRecIndexes_Record ON DelRecIndexes (RecordID, TableID);

-- One row per kind of numbering (1 data versions, 2 assemblies): a unit of work that hands out
-- the next number of that kind updates the row first, so that another one numbering the same
-- kind at once waits for it and then reads the numbers it stored.
CREATE TABLE NumberingLocks (
  Kind INTEGER NOT NULL PRIMARY KEY,
  Taken INTEGER
);
INSERT INTO NumberingLocks (Kind, Taken) VALUES (1, 0);
INSERT INTO NumberingLocks (Kind, Taken) VALUES (2, 0);

-- Guard rows of checks that must not race (no unique index can say what they check): a unit of
-- work takes (inserts or updates) the row of what it is about to check, such as a natural key (the
-- layer and a hash of the key values). Another unit of work taking the same row waits until the
-- first ends, and its check then sees what the first committed. Rows stay once made.
CREATE TABLE SaveGuards (
  Scope INTEGER NOT NULL,
  GuardKey VARCHAR(64) NOT NULL,
  Taken INTEGER,
  PRIMARY KEY (Scope, GuardKey)
);

-- ---------------------------------------------------------------------------------------------
-- Attached files and signatures

CREATE TABLE LinkType (
  ID INTEGER NOT NULL PRIMARY KEY,
  ParentDocCls INTEGER,
  ChildDocCls INTEGER
);
-- Files attached to documents: the document class to the file class.
INSERT INTO LinkType (ID, ParentDocCls, ChildDocCls) VALUES (1, 439900, 490200);

CREATE TABLE LinkRecords (
  ID INTEGER NOT NULL PRIMARY KEY,
  LinkTypeRef INTEGER,
  ParentID INTEGER,
  ChildID INTEGER,
  CreaterUser VARCHAR(15),
  CreateDate TIMESTAMP,
  SenderID INTEGER,
  SenderRecordID INTEGER,
  IsRejected INTEGER,
  UpdateDate TIMESTAMP,
  UpdaterUser VARCHAR(15)
);
CREATE INDEX LinkRecords_Parent ON LinkRecords (ParentID, LinkTypeRef);

CREATE TABLE DataPacket (
  ID INTEGER NOT NULL PRIMARY KEY,
  ClientCode INTEGER,
  PacketID INTEGER,
  RecipientCode INTEGER,
  PacketCreateDate TIMESTAMP,
  RejectDate TIMESTAMP,
  PacketDeliveryDate TIMESTAMP,
  RejectDeliveryDate TIMESTAMP,
  CreateDate TIMESTAMP,
  UpdateDate TIMESTAMP,
  CreaterUser VARCHAR(15),
  UpdaterUser VARCHAR(15),
  PrimaryDocRef INTEGER,
  Note VARCHAR(255),
  RVersion INTEGER,
  ProgIndex INTEGER,
  CryptoStatus INTEGER,
  DocumentData BLOB SUB_TYPE 0,
  SignData BLOB SUB_TYPE 0,
  PacketState INTEGER,
  DocStateRef INTEGER,
  ArchiveDocType INTEGER,
  Name VARCHAR(255),
  DocParams BLOB SUB_TYPE 0,
  BinaryDocData BLOB SUB_TYPE 0,
  BudgetRef INTEGER,
  RSFO VARCHAR(255),
  DocNumber VARCHAR(255),
  RejectCause VARCHAR(255),
  BinaryDataSize INTEGER,
  BinaryDataHash CHAR(64),
  DataLocation VARCHAR(255),
  PacketTypeCls INTEGER,
  FacialAcc_Cls INTEGER,
  ReportDate TIMESTAMP
);

-- Signatures live in the signature database; a single-database installation keeps them here.
CREATE TABLE SignDocRecords (
  ID INTEGER NOT NULL PRIMARY KEY,
  DocumentData BLOB SUB_TYPE 0,
  SignData BLOB SUB_TYPE 0,
  FUID INTEGER,
  UniqueNumber INTEGER,
  DocumentType INTEGER,
  State INTEGER,
  BeginState INTEGER,
  Flag INTEGER,
  SenderId INTEGER,
  CreaterUser VARCHAR(15),
  UUID VARCHAR(50),
  CreateDate TIMESTAMP,
  PrevData BLOB SUB_TYPE 0,
  BinaryDocDataRef INTEGER,
  FormatType INTEGER,
  CompressionFlags INTEGER
);
CREATE INDEX SignDocRecords_Doc ON SignDocRecords (FUID, DocumentType);
-- The number of a signature among those of its document is unique: of two stores of one
-- document at once, the later one fails here and retries with the next number.
CREATE UNIQUE INDEX SignDocRecords_Number ON SignDocRecords (FUID, DocumentType, UniqueNumber);

-- ---------------------------------------------------------------------------------------------
-- Host tables read by the interface forms and the classifier fields

CREATE TABLE DBUsers (
  ID INTEGER NOT NULL PRIMARY KEY,
  UserName VARCHAR(30),
  FirstName VARCHAR(255),
  MiddleName VARCHAR(255),
  LastName VARCHAR(255),
  Note VARCHAR(1024),
  Phone VARCHAR(255),
  DepartmentCls INTEGER,
  RemoteClientRef INTEGER,
  FacialAccCls INTEGER
);

CREATE TABLE DBGroups (
  ID INTEGER NOT NULL PRIMARY KEY,
  Name VARCHAR(30)
);

CREATE TABLE UsersInGroups (
  UserRef INTEGER NOT NULL,
  GroupRef INTEGER NOT NULL
);

CREATE TABLE DBRights (
  ID INTEGER NOT NULL PRIMARY KEY,
  RightKindRef INTEGER,
  ObjectKindRef INTEGER
);

CREATE TABLE UsersRights (
  ID INTEGER NOT NULL PRIMARY KEY,
  UserRef INTEGER,
  RightRef INTEGER,
  ObjectKindRef INTEGER,
  IsReject INTEGER,
  ObjRef INTEGER
);

CREATE TABLE GroupsRights (
  ID INTEGER NOT NULL PRIMARY KEY,
  GroupRef INTEGER,
  RightRef INTEGER,
  ObjectKindRef INTEGER,
  ObjRef INTEGER
);

CREATE TABLE RemoteClient (
  ID INTEGER NOT NULL PRIMARY KEY,
  ClientID INTEGER,
  Organization INTEGER
);

CREATE TABLE RemoteReadRight (
  RemoteClient INTEGER,
  FacialAccCls INTEGER
);

CREATE TABLE Organizations (
  ID INTEGER NOT NULL PRIMARY KEY,
  Name VARCHAR(255)
);

CREATE TABLE FacialAcc_Cls (
  ID INTEGER NOT NULL PRIMARY KEY,
  Org_Ref INTEGER,
  Name VARCHAR(255)
);

CREATE TABLE DocumentTypes (
  ID INTEGER NOT NULL PRIMARY KEY,
  NeedEDS INTEGER
);

CREATE TABLE InterfacesBuhOp (
  InterfaceCls INTEGER,
  BuhOperationCls INTEGER,
  DetailNumber INTEGER,
  BuhOperationPriority INTEGER
);

CREATE TABLE YardSticks (
  ID INTEGER NOT NULL PRIMARY KEY,
  Name VARCHAR(255),
  YardType INTEGER,
  ConditionRef INTEGER
);

-- ---------------------------------------------------------------------------------------------
-- Server-side behaviour

CREATE EXCEPTION E_RIGHTS_ADMIN_ONLY 'Сохранение слоя "@1" запрещено: слои пользователей, групп и прав изменяет только администратор';
CREATE EXCEPTION E_LAYERS_ADMIN_ONLY 'Сохранение описания слоя "@1" запрещено: описания слоёв изменяет только администратор';

SET TERM ^ ;

-- Whether the connection may change the users, groups and rights: an embedded connection (no
-- network protocol: whoever opens the file), SYSDBA, or a login in an administrators' role.
CREATE FUNCTION QUILLON_IS_ADMIN RETURNS BOOLEAN AS
BEGIN
  RETURN RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') IS NULL
      OR CURRENT_USER = 'SYSDBA'
      OR CURRENT_ROLE IN ('QUILLON_ADMIN', 'RDB$ADMIN');
END^

-- The alias of a layer of users, groups, memberships or rights; null for any other layer.
-- (UTF8, so that the refusal's message carries the alias in the connection's text.)
CREATE FUNCTION QUILLON_RIGHTS_LAYER (LAYER_ID INTEGER) RETURNS VARCHAR(255) CHARACTER SET UTF8 AS
DECLARE LAYER_ALIAS VARCHAR(255) CHARACTER SET UTF8;
BEGIN
  SELECT Alias FROM Layers WHERE ID = :LAYER_ID INTO :LAYER_ALIAS;
  IF (UPPER(LAYER_ALIAS) STARTING WITH UPPER('Платформа.Права.')) THEN RETURN LAYER_ALIAS;
  RETURN NULL;
END^

-- The alias of a layer, or its ID where no layer has it (UTF8, as above).
CREATE FUNCTION QUILLON_LAYER_ALIAS (LAYER_ID INTEGER) RETURNS VARCHAR(255) CHARACTER SET UTF8 AS
DECLARE LAYER_ALIAS VARCHAR(255) CHARACTER SET UTF8;
BEGIN
  SELECT Alias FROM Layers WHERE ID = :LAYER_ID INTO :LAYER_ALIAS;
  RETURN COALESCE(LAYER_ALIAS, CAST(LAYER_ID AS VARCHAR(20)));
END^

CREATE TRIGGER LayerData_RightsLayers FOR LayerData ACTIVE BEFORE INSERT OR UPDATE OR DELETE
POSITION 10 AS
DECLARE LAYER_ALIAS VARCHAR(255) CHARACTER SET UTF8;
BEGIN
  IF (QUILLON_IS_ADMIN()) THEN EXIT;
  IF (NOT DELETING) THEN LAYER_ALIAS = QUILLON_RIGHTS_LAYER(NEW.LayerRef);
  IF (LAYER_ALIAS IS NULL AND NOT INSERTING) THEN LAYER_ALIAS = QUILLON_RIGHTS_LAYER(OLD.LayerRef);
  IF (LAYER_ALIAS IS NOT NULL) THEN EXCEPTION E_RIGHTS_ADMIN_ONLY USING (LAYER_ALIAS);
END^

CREATE TRIGGER Layers_RightsLayers FOR Layers ACTIVE BEFORE INSERT OR UPDATE OR DELETE
POSITION 10 AS
BEGIN
  IF (QUILLON_IS_ADMIN()) THEN EXIT;
  IF (NOT DELETING AND UPPER(NEW.Alias) STARTING WITH UPPER('Платформа.Права.')) THEN
    EXCEPTION E_RIGHTS_ADMIN_ONLY USING (CAST(NEW.Alias AS VARCHAR(255) CHARACTER SET UTF8));
  IF (NOT INSERTING AND UPPER(OLD.Alias) STARTING WITH UPPER('Платформа.Права.')) THEN
    EXCEPTION E_RIGHTS_ADMIN_ONLY USING (CAST(OLD.Alias AS VARCHAR(255) CHARACTER SET UTF8));
  IF (DELETING) THEN
    EXCEPTION E_LAYERS_ADMIN_ONLY USING (CAST(OLD.Alias AS VARCHAR(255) CHARACTER SET UTF8));
  EXCEPTION E_LAYERS_ADMIN_ONLY USING (CAST(NEW.Alias AS VARCHAR(255) CHARACTER SET UTF8));
END^

CREATE TRIGGER LayerFields_RightsLayers FOR LayerFields ACTIVE BEFORE INSERT OR UPDATE OR DELETE
POSITION 10 AS
DECLARE LAYER_ALIAS VARCHAR(255) CHARACTER SET UTF8;
BEGIN
  IF (QUILLON_IS_ADMIN()) THEN EXIT;
  IF (NOT DELETING) THEN LAYER_ALIAS = QUILLON_RIGHTS_LAYER(NEW.RecordIndex);
  IF (LAYER_ALIAS IS NULL AND NOT INSERTING) THEN
    LAYER_ALIAS = QUILLON_RIGHTS_LAYER(OLD.RecordIndex);
  IF (LAYER_ALIAS IS NOT NULL) THEN EXCEPTION E_RIGHTS_ADMIN_ONLY USING (LAYER_ALIAS);
  EXCEPTION E_LAYERS_ADMIN_ONLY USING (QUILLON_LAYER_ALIAS(IIF(DELETING, OLD.RecordIndex,
                                                               NEW.RecordIndex)));
END^

CREATE TRIGGER LayerControlRules_AdminOnly FOR LayerControlRules ACTIVE
BEFORE INSERT OR UPDATE OR DELETE POSITION 10 AS
BEGIN
  IF (QUILLON_IS_ADMIN()) THEN EXIT;
  EXCEPTION E_LAYERS_ADMIN_ONLY USING (QUILLON_LAYER_ALIAS(IIF(DELETING, OLD.RecordIndex,
                                                               NEW.RecordIndex)));
END^

-- A required control of a task belongs to the task; the layer's own ones to its description.
CREATE TRIGGER LayerNeedControl_AdminOnly FOR LayerNeedControl ACTIVE
BEFORE INSERT OR UPDATE OR DELETE POSITION 10 AS
BEGIN
  IF (QUILLON_IS_ADMIN()) THEN EXIT;
  IF (NOT DELETING AND NEW.TaskRef IS NULL) THEN
    EXCEPTION E_LAYERS_ADMIN_ONLY USING (QUILLON_LAYER_ALIAS(NEW.LayerRef));
  IF (NOT INSERTING AND OLD.TaskRef IS NULL) THEN
    EXCEPTION E_LAYERS_ADMIN_ONLY USING (QUILLON_LAYER_ALIAS(OLD.LayerRef));
END^

CREATE TRIGGER Layers_BI FOR Layers ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER Layers_BU FOR Layers ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.RVersion = COALESCE(OLD.RVersion, 0) + 1;
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LayerFields_BI FOR LayerFields ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerFields_BU FOR LayerFields ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LayerTypes_BI FOR LayerTypes ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerTypes_BU FOR LayerTypes ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER Enums_BI FOR Enums ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER Enums_BU FOR Enums ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER EnumValues_BI FOR EnumValues ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER EnumValues_BU FOR EnumValues ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LayerNeedControl_BI FOR LayerNeedControl ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerNeedControl_BU FOR LayerNeedControl ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LayerControlRules_BI FOR LayerControlRules ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerControlRules_BU FOR LayerControlRules ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LayerTasks_BI FOR LayerTasks ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerTasks_BU FOR LayerTasks ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
-- Layer rows: RVersion is left as written on insert and counts every stored change.
CREATE TRIGGER LayerData_BI FOR LayerData ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerData_BU FOR LayerData ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.RVersion = COALESCE(OLD.RVersion, 0) + 1;
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LayerData_AD FOR LayerData ACTIVE AFTER DELETE POSITION 0 AS
BEGIN
  INSERT INTO DelRecIndexes (RecordID, TableID) VALUES (OLD.ID, 174);
END^
CREATE TRIGGER LayerData_Backup_BI FOR LayerData_Backup ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LayerData_Backup_BU FOR LayerData_Backup ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.RVersion = COALESCE(OLD.RVersion, 0) + 1;
  NEW.CreateDate = OLD.CreateDate;
  NEW.CreaterUser = OLD.CreaterUser;
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^
CREATE TRIGGER LinkRecords_BI FOR LinkRecords ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
  NEW.CreateDate = CURRENT_TIMESTAMP;
  NEW.CreaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER LinkRecords_BU FOR LinkRecords ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  NEW.UpdateDate = CURRENT_TIMESTAMP;
  NEW.UpdaterUser = LEFT(CURRENT_USER, 15);
END^

CREATE TRIGGER UsersRights_BI FOR UsersRights ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
END^

CREATE TRIGGER GroupsRights_BI FOR GroupsRights ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_Shared, 1);
END^

-- The signature recovery matches CreateDate within minutes of a history row, so the server
-- sets it even when the insert passes NULL. A signature is numbered after the last one of its
-- document (the unique index settles two stores at once).
CREATE TRIGGER SignDocRecords_BI FOR SignDocRecords ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_SignDocRecords, 1);
  NEW.CreateDate = CURRENT_TIMESTAMP;
  IF (NEW.UniqueNumber IS NULL) THEN
    SELECT COALESCE(MAX(UniqueNumber), 0) + 1 FROM SignDocRecords
      WHERE FUID = NEW.FUID AND DocumentType = NEW.DocumentType
      INTO NEW.UniqueNumber;
END^

SET TERM ; ^
