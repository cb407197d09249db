/**
 * The English dictionary. It holds every key of the interface; other languages overlay it, so
 * a key missing from another language shows its English text. Entries are fixed texts or
 * patterns (functions of one or two values).
 */
export const en = {
  // admin
  adminTitle: "Admin title", // TODO
  adminBackTokiv: "Admin back tokiv", // TODO
  adminOpen: "Admin console",
  adminOverview: "Admin overview", // TODO
  adminOverviewIntro: "Admin overview intro", // TODO
  adminDomains: "Admin domains", // TODO
  adminDomainsIntro: "Admin domains intro", // TODO
  adminDomainsError: "Admin domains error", // TODO
  adminDomainsEmpty: "Admin domains empty", // TODO
  adminAddDomain: "Admin add domain", // TODO
  adminAudit: "Admin audit", // TODO
  adminAuditIntro: "Admin audit intro", // TODO
  adminAuditError: "Admin audit error", // TODO
  adminAuditEmpty: "Admin audit empty", // TODO
  adminDeniedTitle: "Admin denied title", // TODO
  adminDeniedBody: "Admin denied body", // TODO
  adminSecurity: "Admin security", // TODO
  adminSecurityIntro: "Admin security intro", // TODO
  adminGroups: "Admin groups", // TODO
  adminGroupsIntro: "Admin groups intro", // TODO
  adminNewGroup: "Admin new group", // TODO
  adminGroupsError: "Admin groups error", // TODO
  adminUsers: "Admin users", // TODO
  adminUsersIntro: "Admin users intro", // TODO
  adminAddUser: "Admin add user", // TODO
  adminUsersError: "Admin users error", // TODO
  adminAiProviders: "Admin ai providers", // TODO
  adminAiIntro: "Admin ai intro", // TODO
  adminAddProvider: "Admin add provider", // TODO
  adminManage: "Admin manage", // TODO
  adminDefaultBadge: "Admin default badge", // TODO
  adminMakeDefault: "Admin make default", // TODO
  adminProvidersError: "Admin providers error", // TODO
  adminAiSelfHosted: "Admin ai self hosted", // TODO
  adminAiSelfHostedHint: "Admin ai self hosted hint", // TODO
  adminAiOwnKeys: "Admin ai own keys", // TODO
  adminAiOwnKeysHint: "Admin ai own keys hint", // TODO
  adminAiFootnote: "Admin ai footnote", // TODO
  // agenda
  agendaNewEvent: "New event",
  agendaToday: "Today",
  agendaPrev: "Previous",
  agendaNext: "Next",
  agendaMonth: "Month",
  agendaWeek: "Week",
  agendaAllDay: "All day",
  agendaEventTitle: "Add a title",
  agendaEventStart: "Starts",
  agendaEventEnd: "Ends",
  agendaEventLocation: "Location",
  agendaEventGuests: "Guests",
  agendaGuestsPlaceholder: ", ",
  agendaGuestsHint: "We'll email each guest an invitation they can accept in their own calendar.",
  agendaEventDescription: "Notes",
  agendaSave: "Save",
  agendaDelete: "Delete",
  agendaCancel: "Cancel",
  agendaNewEventTitle: "Agenda new event title", // TODO
  agendaEditEventTitle: "Edit event",
  agendaEndBeforeStart: "The event ends before it starts.",
  agendaSaveError: "Couldn't save the event. Please try again.",
  agendaRepeat: "Repeat",
  agendaRepeatNone: "Does not repeat",
  agendaRepeatDaily: "Every day",
  agendaRepeatWeekly: "Every week",
  agendaRepeatMonthly: "Every month",
  agendaRepeatYearly: "Every year",
  // align
  alignLeft: "Align left", // TODO
  alignCenter: "Align center", // TODO
  alignRight: "Align right", // TODO
  // attachment
  attachmentUploading: "Uploading…",
  attachmentDownloading: "Downloading…",
  attachmentUploadFailed: "Couldn't upload that file.",
  attachmentFailed: "Couldn't download that attachment.",
  // audit
  auditBy: "Audit by", // TODO
  auditUnknownActor: "Audit unknown actor", // TODO
  auditUserCreate: "Audit user create", // TODO
  auditUserDelete: "Audit user delete", // TODO
  auditUserAdmin: "Audit user admin", // TODO
  auditAliasAdd: "Audit alias add", // TODO
  auditAliasRemove: "Audit alias remove", // TODO
  auditGroupCreate: "Audit group create", // TODO
  auditGroupDelete: "Audit group delete", // TODO
  auditGroupAddress: "Audit group address", // TODO
  auditDomainRegister: "Audit domain register", // TODO
  auditDomainVerify: "Audit domain verify", // TODO
  auditDomainDelete: "Audit domain delete", // TODO
  auditTenantCreate: "Audit tenant create", // TODO
  auditTenantStatus: "Audit tenant status", // TODO
  auditTenantQuota: "Audit tenant quota", // TODO
  // block
  blockSenderNamed: (address: string) => `Block ${address}`,
  blockSender: "/filters/block",
  blockAdd: "Block add", // TODO
  blockMoveUp: "Block move up", // TODO
  blockMoveDown: "Block move down", // TODO
  blockDelete: "Block delete", // TODO
  blockEmptyHint: "Block empty hint", // TODO
  // brand
  brandHeadline: "Your own address.\nYour own rules.",
  brandSubtitle: "A personal mailbox hosted in Europe, with no ads and no tracking.",
  brandEuBadge: "Hosted in the EU",
  brandHeadlineMail: "Mail that works\nfor your team.",
  brandSubtitleMail:
    "Mail, calendar and contacts for your organisation, on infrastructure you control.",
  brandEuBadgeMail: "Sovereign infrastructure, hosted in the EU",
  // category
  categoryNew: "New category",
  categoryRename: "Rename",
  categoryDelete: "Delete category",
  categoryNamePlaceholder: "Category name",
  categoryNoneHint: "No categories yet — add one from the sidebar.",
  categoryDeleteConfirm: (name: string) =>
    `Delete the category "${name}"? It is removed from every message that has it.`,
  categoryActionFailed: "That category change didn't work — please try again.",
  categoryActions: (name: string) => `Options for the ${name} category`,
  categoryClearFilter: "Category clear filter", // TODO
  // code
  codeInsertTitle: "Code insert title", // TODO
  codeInsertHint: "Code insert hint", // TODO
  codePreviewLabel: "Code preview label", // TODO
  codeSearchLanguage: "Code search language", // TODO
  codeNoLanguage: "Code no language", // TODO
  codeCopy: "Code copy", // TODO
  codeCopied: "Code copied", // TODO
  codeInputLabel: "Code input label", // TODO
  codePlaceholder: "Code placeholder", // TODO
  codeWrap: "Code wrap", // TODO
  // compose
  compose: "Compose",
  composeTitle: "New message",
  composeReplyTitle: "Reply",
  composeForwardTitle: "Forward",
  composeForwardPrefix: "Fwd: ",
  composeForwardedIntro: "---------- Forwarded message ----------",
  composeLabelFrom: "From:",
  composeLabelDate: "Date:",
  composeLabelSubject: "Subject:",
  composeLabelTo: "To:",
  composeReplyAllTitle: "Reply all",
  composeFrom: "From",
  composeTo: "To",
  composeCc: "Cc",
  composeBcc: "Bcc",
  composeSubject: "Subject",
  composeRecipientsPlaceholder: "Compose recipients placeholder", // TODO
  composeSubjectPlaceholder: "Subject",
  composeBodyPlaceholder: "Write your message…",
  composeSend: "Send",
  composeSending: "Sending…",
  composeDiscard: "Discard",
  composeCcToggle: "Compose cc toggle", // TODO
  composeNoRecipients: "Add at least one recipient.",
  composeSendError: "Could not send your message. Please try again.",
  composeSent: "Message sent.",
  composeUndoWindow: "Sending…",
  composeUndoSend: "Undo",
  composeSendUndone: "Send undone — your message is in Drafts.",
  composeWroteOn: "wrote:",
  composeReplyPrefix: "Re: ",
  composeBack: "Back",
  composeExpand: "Full screen",
  composeCollapse: "Exit full screen",
  composeMinimize: "Minimize",
  composeRestore: "Restore",
  composeInsertEquation: "Compose insert equation", // TODO
  composeInsertCode: "Compose insert code", // TODO
  // contact
  contactEdit: "Contact edit", // TODO
  contactFirstName: "Contact first name", // TODO
  contactLastName: "Contact last name", // TODO
  contactDisplayName: "Contact display name", // TODO
  contactEmail: "Contact email", // TODO
  contactPhone: "Contact phone", // TODO
  contactOrganization: "Contact organization", // TODO
  contactJobTitle: "Contact job title", // TODO
  contactNotes: "Contact notes", // TODO
  contactAddEmail: "Contact add email", // TODO
  contactAddPhone: "Contact add phone", // TODO
  contactRemoveField: "Contact remove field", // TODO
  contactKindWork: "Contact kind work", // TODO
  contactKindHome: "Contact kind home", // TODO
  contactKindMobile: "Contact kind mobile", // TODO
  contactKindOther: "Contact kind other", // TODO
  contactSave: "Contact save", // TODO
  contactCancel: "Contact cancel", // TODO
  contactDelete: "Contact delete", // TODO
  contactDeleteConfirm: "Contact delete confirm", // TODO
  contactNeedsName: "Contact needs name", // TODO
  contactSaveError: "Contact save error", // TODO
  contactDeleteError: "Contact delete error", // TODO
  contactNoEmail: "Contact no email", // TODO
  contactSuggestions: "Matching contacts",
  // contacts
  contactsTitle: "Contacts title", // TODO
  contactsOpen: "Contacts open", // TODO
  contactsSearchPlaceholder: "Contacts search placeholder", // TODO
  contactsEmpty: "Contacts empty", // TODO
  contactsSearchEmpty: "Contacts search empty", // TODO
  contactsLoadError: "Contacts load error", // TODO
  contactsNew: "Contacts new", // TODO
  contactsImport: "Contacts import", // TODO
  contactsExport: "Contacts export", // TODO
  contactsImporting: "Contacts importing", // TODO
  contactsImported: "Contacts imported", // TODO
  contactsImportError: "Contacts import error", // TODO
  contactsExportError: "Contacts export error", // TODO
  contactsExportEmpty: "Contacts export empty", // TODO
  // control
  controlOpen: "Control plane",
  controlTitle: "Control title", // TODO
  controlDeniedTitle: "Control denied title", // TODO
  controlDeniedBody: "Control denied body", // TODO
  controlTenants: "Control tenants", // TODO
  controlTenantsIntro: "Control tenants intro", // TODO
  controlTenantsError: "Control tenants error", // TODO
  controlTenantsEmpty: "Control tenants empty", // TODO
  controlDomains: "Control domains", // TODO
  controlDomainsIntro: "Control domains intro", // TODO
  controlDomainsError: "Control domains error", // TODO
  controlDomainsEmpty: "Control domains empty", // TODO
  // delegate
  delegateTitle: "Delegate title", // TODO
  delegateIntro: "Delegate intro", // TODO
  delegatePeople: "Delegate people", // TODO
  delegateNone: "Delegate none", // TODO
  delegateAdd: "Delegate add", // TODO
  delegateReadOnly: "Delegate read only", // TODO
  delegateManage: "Delegate manage", // TODO
  delegateAccessLabel: "Delegate access label", // TODO
  delegateSendLabel: "Delegate send label", // TODO
  delegateSendNone: "Delegate send none", // TODO
  delegateSendAs: "Delegate send as", // TODO
  delegateSendOnBehalf: "Delegate send on behalf", // TODO
  delegateRemove: "Delegate remove", // TODO
  delegateError: "Delegate error", // TODO
  delegateFoldersLabel: "Delegate folders label", // TODO
  delegateWholeMailbox: "Delegate whole mailbox", // TODO
  delegateLimitFolders: "Delegate limit folders", // TODO
  delegateFoldersSave: "Delegate folders save", // TODO
  delegateFoldersCancel: "Delegate folders cancel", // TODO
  // dkim
  dkimPublish: "Dkim publish", // TODO
  dkimRotate: "Dkim rotate", // TODO
  dkimRotateConfirm: "Dkim rotate confirm", // TODO
  dkimRotated: "Dkim rotated", // TODO
  // doc
  docTitle: "Doc title", // TODO
  docSaved: "Doc saved", // TODO
  docAskAi: "Doc ask ai", // TODO
  docShare: "Doc share", // TODO
  docInsert: "Doc insert", // TODO
  // docs
  docsTitle: "Docs title", // TODO
  docsNew: "Docs new", // TODO
  docsEmpty: "Docs empty", // TODO
  docsDelete: "Docs delete", // TODO
  docsAll: "Docs all", // TODO
  docsUntitled: "Docs untitled", // TODO
  docsTitleLabel: "Docs title label", // TODO
  docsSaving: "Docs saving", // TODO
  docsSaved: "Docs saved", // TODO
  docsSaveError: "Docs save error", // TODO
  // domain
  domainAdd: "Domain add", // TODO
  domainTenant: "Domain tenant", // TODO
  domainName: "Domain name", // TODO
  domainRegister: "Domain register", // TODO
  domainInvalid: "Domain invalid", // TODO
  domainCreateError: "Domain create error", // TODO
  domainActionError: "Domain action error", // TODO
  domainVerified: "Domain verified", // TODO
  domainUnverified: "Domain unverified", // TODO
  domainVerify: "Domain verify", // TODO
  domainDelete: "Domain delete", // TODO
  domainOwnedBy: "Domain owned by", // TODO
  domainDeleteConfirm: "Domain delete confirm", // TODO
  domainVerifiedOk: "Domain verified ok", // TODO
  domainVerifyPending: "Domain verify pending", // TODO
  domainPublishTitle: "Domain publish title", // TODO
  domainPublishIntro: "Domain publish intro", // TODO
  domainRecordName: "Domain record name", // TODO
  domainRecordType: "Domain record type", // TODO
  domainRecordValue: "Domain record value", // TODO
  domainPublishDone: "Domain publish done", // TODO
  // email
  emailLabel: "Email",
  emailPlaceholder: "you@example.com",
  emailPlaceholderMail: "name@kiv.eu",
  // eq
  eqTitle: "Eq title", // TODO
  eqClose: "Eq close", // TODO
  eqInsert: "Eq insert", // TODO
  eqPlaceholder: "Eq placeholder", // TODO
  eqInputLabel: "Eq input label", // TODO
  eqPreview: "Eq preview", // TODO
  eqEmpty: "Eq empty", // TODO
  eqError: "Eq error", // TODO
  eqNumbered: "Eq numbered", // TODO
  eqEmptyBlock: "Eq empty block", // TODO
  eqSearchLabel: "Eq search label", // TODO
  eqSearchPlaceholder: "Eq search placeholder", // TODO
  eqSearchClear: "Eq search clear", // TODO
  eqNoMatches: "Eq no matches", // TODO
  eqCatStructures: "Eq cat structures", // TODO
  eqCatStyles: "Eq cat styles", // TODO
  eqCatGreek: "Eq cat greek", // TODO
  eqCatOperators: "Eq cat operators", // TODO
  eqCatRelations: "Eq cat relations", // TODO
  eqCatSets: "Eq cat sets", // TODO
  eqCatArrows: "Eq cat arrows", // TODO
  eqCatBigops: "Eq cat bigops", // TODO
  eqCatCalculus: "Eq cat calculus", // TODO
  eqCatDelimiters: "Eq cat delimiters", // TODO
  eqCatMisc: "Eq cat misc", // TODO
  // error
  errorBadCredentials: "That email or password is not right. Please try again.",
  errorSecondFactor: "Enter the code from your authenticator app to continue.",
  errorBadOtp: "That code is not right. Please try again.",
  errorRateLimited: "Too many attempts. Please wait a moment and try again.",
  errorGeneric: "Something went wrong signing in. Please try again.",
  errorNetwork: "Cannot reach the server. Check your connection and try again.",
  // filter
  filterAddRule: "Filter add rule", // TODO
  filterNamePlaceholder: "Filter name placeholder", // TODO
  filterWhen: "Filter when", // TODO
  filterDo: "Filter do", // TODO
  filterMatchAll: "Filter match all", // TODO
  filterMatchAny: "Filter match any", // TODO
  filterOr: "Filter or", // TODO
  filterFieldFrom: "Filter field from", // TODO
  filterFieldTo: "Filter field to", // TODO
  filterFieldCc: "Filter field cc", // TODO
  filterFieldSubject: "Filter field subject", // TODO
  filterOpContains: "Filter op contains", // TODO
  filterOpIs: "Filter op is", // TODO
  filterValuePlaceholder: "Filter value placeholder", // TODO
  filterAddCondition: "Filter add condition", // TODO
  filterRemoveCondition: "Filter remove condition", // TODO
  filterActionFileInto: "Filter action file into", // TODO
  filterActionMarkRead: "Filter action mark read", // TODO
  filterActionStar: "Filter action star", // TODO
  filterActionDelete: "Filter action delete", // TODO
  filterSaveRule: "Filter save rule", // TODO
  filterCancel: "Filter cancel", // TODO
  filterDelete: "Filter delete", // TODO
  filterNeedsCondition: "Filter needs condition", // TODO
  filterNeedsAction: "Filter needs action", // TODO
  // flag
  flagDueAdd: "Add due date",
  flagDueToday: "Today",
  flagDueTomorrow: "Tomorrow",
  flagDueNextWeek: "Next week",
  flagDuePick: "Pick a date…",
  flagDueClear: "Clear due date",
  flagDueLabel: (when: string) => `Due ${when}`,
  flagDueOverdue: (when: string) => `Overdue — was due ${when}`,
  flagDueSet: "Set a follow-up date",
  flag: "Flag",
  // folder
  folderNew: "New folder",
  folderNewSub: "New subfolder",
  folderRename: "Rename",
  folderDelete: "Delete folder",
  folderNamePlaceholder: "Folder name",
  folderDeleteConfirm: (name: string) =>
    `Delete the folder "${name}"? Its messages are not deleted.`,
  folderActionFailed: "That folder change didn't work — please try again.",
  folderActions: (name: string) => `Options for the ${name} folder`,
  // group
  groupName: "Group name", // TODO
  groupRename: "Group rename", // TODO
  groupCreate: "Group create", // TODO
  groupListBadge: "Group list badge", // TODO
  groupMembers: "Group members", // TODO
  groupMemberCount: "Group member count", // TODO
  groupNoMembers: "Group no members", // TODO
  groupListAddress: "Group list address", // TODO
  groupListAddressHint: "Group list address hint", // TODO
  groupAddressSave: "Group address save", // TODO
  groupAddressClear: "Group address clear", // TODO
  groupAddMember: "Group add member", // TODO
  groupDelete: "Group delete", // TODO
  groupDeleteConfirm: "Group delete confirm", // TODO
  groupCreateError: "Group create error", // TODO
  groupAddressError: "Group address error", // TODO
  groupActionError: "Group action error", // TODO
  groupClose: "Group close", // TODO
  // heading
  headingH1: "Heading h1", // TODO
  headingH2: "Heading h2", // TODO
  headingPlaceholder: "Heading placeholder", // TODO
  headingLabel: "Heading label", // TODO
  // home
  homeGreetingMorning: "Good morning",
  homeGreetingAfternoon: "Good afternoon",
  homeGreetingEvening: "Good evening",
  homeWelcome: "Welcome to kiv workplace",
  homeStatUnreadEmails: "Unread emails",
  homeStatEvents: "Upcoming events",
  homeStatMessages: "Unread messages",
  homeStatFiles: "Documents",
  homeGoToMail: "Go to Mail",
  homeViewAgenda: "View Agenda",
  homeOpenChat: "Open Chat",
  homeOpenDrive: "Open Drive",
  homeComingSoonShort: "Coming soon",
  homeRecent: "Recent",
  homeStarred: "Starred",
  homeUnread: "Unread",
  homeViewAll: "View all",
  homeNoRecent: "Nothing here yet.",
  homeQuickActions: "Quick actions",
  homeCompose: "Compose email",
  homeCreateEvent: "Create event",
  homeStartChat: "Start chat",
  homeUploadFile: "Upload file",
  homeCreateDoc: "Create document",
  homeToday: "Today",
  homeAgendaComingSoon: "Your agenda will live here once the calendar lands.",
  homeAskTitle: "Ask kiv anything",
  homeAskBody: "Your AI assistant for everything at work.",
  homeAskCta: "Ask kiv",
  // import
  importOpen: "Import mail",
  importTitle: "Import title", // TODO
  importIntro: "Import intro", // TODO
  importProvider: "Import provider", // TODO
  importProviderGmail: "Import provider gmail", // TODO
  importProviderOutlook: "Import provider outlook", // TODO
  importProviderOther: "Import provider other", // TODO
  importServer: "Import server", // TODO
  importPort: "Import port", // TODO
  importEmail: "Import email", // TODO
  importPassword: "Import password", // TODO
  importAppPasswordHint: "Import app password hint", // TODO
  importStart: "Import start", // TODO
  importRunning: "Import running", // TODO
  importDone: "Import done", // TODO
  importNeedsFields: "Import needs fields", // TODO
  importClose: "Import close", // TODO
  // insert
  insertEquation: "Insert equation", // TODO
  insertCrossRef: "Insert cross ref", // TODO
  insertImage: "Insert image", // TODO
  insertCancel: "Insert cancel", // TODO
  insertConfirm: "Insert confirm", // TODO
  // kind
  kindOllama: "Kind ollama", // TODO
  kindkiv: "Kindkiv", // TODO
  kindOpenai: "Kind openai", // TODO
  kindAnthropic: "Kind anthropic", // TODO
  kindCustom: "Kind custom", // TODO
  // label
  labelColor: "Label color",
  labelColorHint: "Label color hint", // TODO
  labelColorClear: "No color",
  // mail
  mailLoading: "Loading your mail…",
  mailSearching: "Searching…",
  mailFolders: "Folders",
  mailEmpty: "No messages here yet.",
  mailSearchEmpty: "No messages match your search.",
  mailSelectPrompt: "Select a message to read it.",
  mailListError: "Could not load messages.",
  mailFolderError: "Could not load your folders.",
  mailRetry: "Try again",
  mailFrom: "Mail from", // TODO
  mailTo: "Mail to", // TODO
  mailNoSubject: "(no subject)",
  mailUnknownSender: "Unknown sender",
  mailSearchPlaceholder: "Search mail…",
  mailSnoozed: "Snoozed",
  mailMoved: "Message moved.",
  mailDeleted: "Message deleted.",
  mailActionFailed: "That didn't work — please try again.",
  mailScheduled: (time: string) => `Send scheduled for ${time}.`,
  // module
  moduleHome: "Home",
  moduleMail: "Mail",
  moduleAgenda: "Agenda",
  moduleChat: "Module chat", // TODO
  moduleMeet: "Module meet", // TODO
  moduleDrive: "Module drive", // TODO
  moduleDocs: "Module docs", // TODO
  moduleAi: "Ask AI",
  // overview
  overviewUsers: "Overview users", // TODO
  overviewStorage: "Overview storage", // TODO
  overviewDeliverability: "Overview deliverability", // TODO
  overviewDeliverOk: "Overview deliver ok", // TODO
  overviewDeliverAttention: "Overview deliver attention", // TODO
  overviewAi: "Overview ai", // TODO
  overviewOn: "Overview on", // TODO
  overviewOff: "Overview off", // TODO
  overviewManage: "Overview manage", // TODO
  // para
  paraPlaceholder: "Para placeholder", // TODO
  paraLabel: "Para label", // TODO
  paraInlineMath: "Para inline math", // TODO
  paraReference: "Para reference", // TODO
  // provider
  providerConnected: "Provider connected", // TODO
  providerKeyAdded: "Provider key added", // TODO
  providerReady: "Provider ready", // TODO
  providerNotConfigured: "Provider not configured", // TODO
  providerBaseUrl: "Provider base url", // TODO
  providerModel: "Provider model", // TODO
  providerModels: "Provider models", // TODO
  providerAddModel: "Provider add model", // TODO
  providerModelPlaceholder: "Provider model placeholder", // TODO
  providerRemoveModel: "Provider remove model", // TODO
  providerApiKey: "Provider api key", // TODO
  providerShowKey: "Provider show key", // TODO
  providerHideKey: "Provider hide key", // TODO
  providerApiKeyKept: "Provider api key kept", // TODO
  providerApiKeyOptional: "Provider api key optional", // TODO
  providerTest: "Provider test", // TODO
  providerTestAgain: "Provider test again", // TODO
  providerTesting: "Provider testing", // TODO
  providerTestOk: "Provider test ok", // TODO
  providerTestFail: "Provider test fail", // TODO
  providerCancel: "Provider cancel", // TODO
  providerSave: "Provider save", // TODO
  providerSaveError: "Provider save error", // TODO
  providerRequired: "Provider required", // TODO
  // ref
  refSection: "Ref section", // TODO
  refEquation: "Ref equation", // TODO
  refTable: "Ref table", // TODO
  refFigure: "Ref figure", // TODO
  refBroken: "Ref broken", // TODO
  refInsert: "Ref insert", // TODO
  refInsertTitle: "Ref insert title", // TODO
  refClose: "Ref close", // TODO
  refNoneOfKind: "Ref none of kind", // TODO
  refTabEquations: "Ref tab equations", // TODO
  refTabSections: "Ref tab sections", // TODO
  refTabTables: "Ref tab tables", // TODO
  refTabFigures: "Ref tab figures", // TODO
  // reply
  reply: "Reply",
  replyAll: "Reply all",
  replyTo: "reply",
  replyToName: "Reply to name", // TODO
  // reset
  resetHeading: "Reset your password",
  resetSubtitle: "Enter your kiv address — we'll email a reset code to your recovery mailbox.",
  resetAddressLabel: "Your kiv address",
  resetSendCode: "Send reset code",
  resetSending: "Sending…",
  resetVerifyHeading: "Enter the code",
  resetVerifySubtitle: (address: string) =>
    `If ${address} has a kiv account, a reset code is on its way to its recovery mailbox. Enter it below with a new password.`,
  resetNewPasswordLabel: "New password",
  resetSubmit: "Set new password",
  resetSubmitting: "Saving…",
  resetDoneHeading: "Password updated",
  resetDoneBody: "You can now sign in with your new password.",
  resetRequestError: "We couldn't start the reset. Please try again.",
  resetVerifyError: "That didn't work — check the code and try again.",
  // schedule
  scheduleSend: "/send-later",
  scheduleTomorrowMorning: "Tomorrow morning",
  scheduleTomorrowAfternoon: "Tomorrow afternoon",
  scheduleMondayMorning: "Monday morning",
  schedulePickTime: "Pick date & time",
  scheduleError: "Could not schedule your message. Please try again.",
  // security
  securityFor: "Security for", // TODO
  securityRecheck: "Security recheck", // TODO
  securityChecking: "Security checking", // TODO
  securityError: "Security error", // TODO
  securityPass: "Security pass", // TODO
  securityWarn: "Security warn", // TODO
  securityFail: "Security fail", // TODO
  // sender
  senderVerified: "Verified",
  senderVerifiedTitle: "Sender authenticated — SPF, DKIM and DMARC all passed",
  senderBlocked: (email: string) => `Blocked ${email} — their mail now goes to Junk.`,
  // settings
  settingsSharing: "Settings sharing", // TODO
  settingsSharingHint: "Settings sharing hint", // TODO
  settingsFilters: "Settings filters", // TODO
  settingsFiltersHint: "Settings filters hint", // TODO
  settingsOpen: "Settings",
  settingsTitle: "Settings title", // TODO
  settingsTabGeneral: "Settings tab general", // TODO
  settingsTabOrg: "Settings tab org", // TODO
  settingsOooToggle: "Settings ooo toggle", // TODO
  settingsSignature: "Settings signature", // TODO
  settingsSignatureHint: "Settings signature hint", // TODO
  settingsOrgFooter: "Settings org footer", // TODO
  settingsOrgFooterHint: "Settings org footer hint", // TODO
  settingsOrgFooterPlaceholder: "Settings org footer placeholder", // TODO
  settingsOutOfOffice: "Settings out of office", // TODO
  settingsOutOfOfficeHint: "Settings out of office hint", // TODO
  settingsOooSubjectPlaceholder: "Settings ooo subject placeholder", // TODO
  settingsOooMessagePlaceholder: "Settings ooo message placeholder", // TODO
  settingsOooNeedsMessage: "Settings ooo needs message", // TODO
  settingsSave: "Settings save", // TODO
  settingsSaved: "Settings saved", // TODO
  settingsSaveError: "Settings save error", // TODO
  settingsLoadError: "Settings load error", // TODO
  // shared
  sharedMailboxLabel: "Shared mailbox label", // TODO
  sharedMailboxesHeading: "Shared mailboxes",
  sharedMyMailbox: "My mailbox",
  sharedReadOnly: "read-only",
  sharedNoSend: "You can't send from this shared mailbox — you weren't granted send access.",
  // sharing
  sharingNone: "Sharing none", // TODO
  sharingEmailPlaceholder: "Sharing email placeholder", // TODO
  sharingAdd: "Sharing add", // TODO
  sharingAddError: "Sharing add error", // TODO
  // show
  showPassword: "Show password",
  showQuoted: "Show quoted text",
  showOriginal: "Show original",
  // sign
  signOut: "Sign out",
  signInHeading: "Sign in",
  signInSubtitle: "Welcome back. Enter your credentials to continue.",
  signInButton: "Sign in",
  signInWithSso: "Sign in with SSO",
  // signup
  signupHeading: "Create your personal kiv address",
  signupSubtitle: "Private, sovereign email — no ads, no tracking, ever.",
  signupAddressLabel: "Choose your address",
  signupPickPlaceholder: "yourname",
  signupRecoveryLabel: "Your current email",
  signupRecoveryHint:
    "We'll send a verification code here — it also becomes your account-recovery address.",
  signupSendCode: "Send verification code",
  signupSending: "Sending…",
  signupChecking: "Checking…",
  signupAvailable: "That address is available",
  signupTaken: "That address is already taken",
  signupReserved: "That address is reserved",
  signupInvalid: "Use 3–64 letters, numbers, dots, or dashes",
  signupVerifyHeading: "Enter your code",
  signupVerifySubtitle: (email: string) =>
    `We sent a 6-digit code to ${email}. It expires in 10 minutes.`,
  signupCodeLabel: "Verification code",
  signupPasswordLabel: "Choose a password",
  signupPasswordHint: "At least 8 characters.",
  signupCreate: "Create account",
  signupCreating: "Creating your account…",
  signupResend: "Resend code",
  signupVerifyError: "That code is incorrect or has expired. Please try again.",
  signupBeginError: "We couldn't send the code. Please try again.",
  signupDoneHeading: "You're all set",
  signupDoneBody: (address: string) =>
    `${address} is ready. Sign in with your new address and password.`,
  signupGoToLogin: "Go to sign in",
  signupUnavailable: "Personal signups aren't open right now.",
  signupHaveAccount: "Already have an account?",
  signupBackToLogin: "Sign in",
  signupCreateLink: "Create a personal account",
  // size
  sizeSmall: "Size small", // TODO
  sizeNormal: "Size normal", // TODO
  sizeLarge: "Size large", // TODO
  sizeHuge: "Size huge", // TODO
  // snooze
  snooze: "/snooze",
  snoozeUntil: "Snooze until…",
  snoozeLaterToday: "Later today",
  snoozeTomorrow: "Tomorrow",
  snoozeWeekend: "This weekend",
  snoozeNextWeek: "Next week",
  // spam
  spamBannerTitle: "This message is in Spam",
  spamReasonDmarc: "Spam reason dmarc", // TODO
  spamReasonDkim:
    "Its cryptographic signature (DKIM) didn't validate, so the sender couldn't be verified.",
  spamReasonSpf: "Spam reason spf", // TODO
  spamReasonNone:
    "We didn't detect a delivery problem with this message — it may match mail that you or a filter rule marked as spam before.",
  spamBannerHint: "If this isn't spam, move it back to your Inbox.",
  spamSenderFallback: "the sender's domain",
  // spec
  specTitle: "Spec title", // TODO
  specSubtitle: "Spec subtitle", // TODO
  specLead1: "Spec lead1", // TODO
  specLead2: "Spec lead2", // TODO
  specMid: "Spec mid", // TODO
  specBcHeading: "Spec bc heading", // TODO
  specRefLead: "Spec ref lead", // TODO
  specRefMid: "Spec ref mid", // TODO
  specRefTail: "Spec ref tail", // TODO
  // table
  tableHeaderCell: "Table header cell", // TODO
  tableCell: "Table cell", // TODO
  tableAddRow: "Table add row", // TODO
  tableAddColumn: "Table add column", // TODO
  tableRemoveRow: "Table remove row", // TODO
  tableRemoveColumn: "Table remove column", // TODO
  // tenant
  tenantAdd: "Tenant add", // TODO
  tenantName: "Tenant name", // TODO
  tenantNameHint: "Tenant name hint", // TODO
  tenantAdminEmail: "Tenant admin email", // TODO
  tenantAdminPassword: "Tenant admin password", // TODO
  tenantAdminPasswordHint: "Tenant admin password hint", // TODO
  tenantCreate: "Tenant create", // TODO
  tenantInvalid: "Tenant invalid", // TODO
  tenantCreateError: "Tenant create error", // TODO
  tenantActive: "Tenant active", // TODO
  tenantSuspended: "Tenant suspended", // TODO
  tenantSuspend: "Tenant suspend", // TODO
  tenantResume: "Tenant resume", // TODO
  tenantDelete: "Tenant delete", // TODO
  tenantDeleteConfirm: "Tenant delete confirm", // TODO
  tenantUsage: "Tenant usage", // TODO
  tenantQuota: "Tenant quota", // TODO
  tenantQuotaPrompt: "Tenant quota prompt", // TODO
  tenantQuotaUnlimited: "Tenant quota unlimited", // TODO
  tenantQuotaOf: "Tenant quota of", // TODO
  // transfer
  transferLink: "link",
  transferSharedFile: "📎 Shared file",
  transferDownload: "Download",
  transferExpires: "link expires ",
  transferExpiryTitle: "How long large-file links stay live",
  transferExpiryOption: "1 day",
  // twoFactor
  twoFactorTitle: "Two-factor authentication",
  twoFactorSubtitle: "Enter the 6-digit code from your authenticator app",
  twoFactorRecoverySubtitle: "Enter one of your recovery codes",
  twoFactorCodeLabel: "Authentication code",
  // unsubscribe
  unsubscribe: "/jmap/unsubscribe",
  unsubscribeConfirm: (name: string) => `Unsubscribe from ${name}?`,
  unsubscribeFailed: "Couldn't unsubscribe automatically — try the link in the message.",
  unsubscribeOpened: "Opened the unsubscribe page in a new tab.",
  // user
  userMenu: "Account",
  userShareAccess: "User share access", // TODO
  userAdminBadge: "User admin badge", // TODO
  userManage: "User manage", // TODO
  userUsage: "User usage", // TODO
  userEmail: "User email", // TODO
  userPassword: "User password", // TODO
  userNewPassword: "User new password", // TODO
  userPasswordHint: "User password hint", // TODO
  userCreate: "User create", // TODO
  userInvalid: "User invalid", // TODO
  userCreateError: "User create error", // TODO
  userReset: "User reset", // TODO
  userResetDone: "User reset done", // TODO
  userAdminRole: "User admin role", // TODO
  userAdminHint: "User admin hint", // TODO
  userAliases: "User aliases", // TODO
  userAliasesHint: "User aliases hint", // TODO
  userAliasPlaceholder: "User alias placeholder", // TODO
  userDelete: "User delete", // TODO
  userDeleteConfirm: "User delete confirm", // TODO
  userActionError: "User action error", // TODO
  userClose: "User close", // TODO
  // other
  appName: "kiv",
  tagline: "Your sovereign workspace",
  newButton: "New",
  language: "Language",
  signedInAs: "Signed in as",
  comingSoonTitle: "Coming soon",
  comingSoonBody: "This part of your workspace is on the way. Mail is ready now.",
  passwordLabel: "Password",
  hidePassword: "Hide password",
  hideQuoted: "Hide quoted text",
  rememberMe: "Remember me",
  forgotPassword: "Forgot password?",
  forgotPasswordNote: "Ask your administrator to reset your password.",
  signingIn: "Signing in…",
  signingOut: "Signing out…",
  orDivider: "or",
  ssoComingSoon: "Single sign-on is coming soon.",
  recoveryCodeLabel: "Recovery code",
  recoveryPlaceholder: "xxxx-xxxx",
  verify: "Verify",
  verifying: "Verifying…",
  useRecoveryCode: "Use a recovery code instead",
  useAuthenticator: "Use your authenticator app instead",
  backToSignIn: "Back to sign in",
  flaggedView: "Flagged",
  resizeFolders: "Resize the folders panel (drag, or arrow keys; double-click to reset)",
  resizeMessages: "Resize the message list (drag, or arrow keys; double-click to reset)",
  collapseFolders: "Hide folders",
  expandFolders: "Show folders",
  viewAsMessages: "Show as individual messages",
  viewAsConversations: "Show as conversations",
  forward: "Forward",
  forwardAsAttachment: "Forward as attachment",
  archive: "Archive",
  archiveUnavailable: "There's no archive folder to move this to.",
  unflag: "Unflag",
  markRead: "Mark as read",
  markUnread: "Mark as unread",
  selectAll: "Select all",
  selectNone: "Clear selection",
  selectedCount: (count: number) => (count === 1 ? "1 selected" : `${count} selected`),
  delete: "Delete",
  deletePermanently: "Delete permanently", // TODO
  moveTo: "Move to folder",
  moreActions: "More actions",
  endOfMessage: "End of message", // TODO
  threadMessages: "messages",
  kivSummary: "kiv summary",
  kivDesc: "Kiv desc", // TODO
  summaryPending: "Summarizing this conversation…",
  smartReplies: "/ai/replies",
  quickReplyHint: "Quick reply hint", // TODO
  quickReplyTo: "Quick reply to", // TODO
  toLabel: "to",
  ccLabel: "cc",
  bccLabel: "bcc",
  recipientsNone: "—",
  draftWithAi: "Draft with ai", // TODO
  attachments: "attachment",
  attach: "Attach files",
  downloadAttachment: (name: string) => `Download ${name}`,
  downloadEml: "Download .eml",
  cancelSend: "Cancel send",
  sendCancelled: "Scheduled send cancelled — your message is back in Drafts.",
  categories: "Categories",
  categorize: "Categorize",
  filtersLoadError: "Filters load error", // TODO
  filtersSaveError: "Filters save error", // TODO
  print: "Print",
  reportSpam: "Report spam",
  notSpam: "Not spam",
  unsubscribed: "Unsubscribed — the sender was asked to stop.",
  junkUnavailable: "There's no Junk folder to move this to.",
  formatting: "Formatting", // TODO
  bold: "Bold", // TODO
  italic: "Italic", // TODO
  underline: "Underline", // TODO
  link: "Link", // TODO
  linkPrompt: "Link prompt", // TODO
  improve: "Improve",
  aiImproveFailed: "The AI couldn't rewrite that just now.",
  aiComingSoon: "Ai coming soon", // TODO
  builtInTag: "Built in tag", // TODO
  ollamaDesc: "Ollama desc", // TODO
  openaiDesc: "Openai desc", // TODO
  anthropicDesc: "Anthropic desc", // TODO
  customDesc: "Custom desc", // TODO
  connectTitle: "Connect title", // TODO
  configureTitle: "Configure title", // TODO
  removeRecipient: "Remove ",
  recipientCount: "1 recipient",
  tbNormalText: "Tb normal text", // TODO
  tbEditing: "Tb editing", // TODO
  tblSymbol: "Tbl symbol", // TODO
  tblValue: "Tbl value", // TODO
  strikethrough: "Strikethrough", // TODO
  textColor: "Text color", // TODO
  textStyle: "Text style", // TODO
  highlight: "Highlight", // TODO
  bulletList: "Bullet list", // TODO
  numberedList: "Numbered list", // TODO
  horizontalRule: "Horizontal rule", // TODO
  clearFormatting: "Clear formatting", // TODO
  styleQuote: "Style quote", // TODO
  fontFamily: "Font family", // TODO
  fontSize: "Font size", // TODO
};

/** The dictionary in use: the English keys, each with the text of the current language. */
export type Texts = typeof en;

/** A key of the dictionary. */
export type TextKey = keyof Texts;
