// Unit tests switch languages synchronously: fetch every dictionary before they run.
import { LANGUAGES, loadLanguage } from "../locale-store";

await Promise.all(LANGUAGES.map((language) => loadLanguage(language.code)));
