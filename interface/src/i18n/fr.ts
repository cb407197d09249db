import type { Texts } from "./en";

/**
 * The French dictionary, overlaid on the English one. French typography: typographic
 * apostrophe, a narrow no-break space before ? ! : ; and inside « ».
 */
export const fr: Partial<Texts> = {
  appName: "kiv",
  moduleHome: "Accueil",
  moduleMail: "Courrier",
  moduleAgenda: "Agenda",
  moduleAi: "Demander à l’IA",
  newButton: "Nouveau",
  userMenu: "Compte",
  language: "Langue",
  signOut: "Se déconnecter",
  signedInAs: "Connecté en tant que",
  importOpen: "Importer du courrier",
  settingsOpen: "Paramètres",
  adminOpen: "Console d’administration",
  comingSoonTitle: "Bientôt disponible",
  mailLoading: "Chargement de votre courrier…",
  signInHeading: "Connexion",
  signInButton: "Se connecter",
  rememberMe: "Se souvenir de moi",
  forgotPassword: "Mot de passe oublié\u202f?",
  mailUnknownSender: "Expéditeur inconnu",
  mailNoSubject: "(sans objet)",
  selectedCount: (count: number) => (count === 1 ? "1 sélectionné" : `${count} sélectionnés`),
};
