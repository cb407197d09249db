import "./styles/global.css";
import { localeStore } from "./i18n/locale-store";
import "./host/transport";
import { boot } from "./frame/boot";

// The start language's dictionary is a separate chunk unless it is English.
void localeStore.ready.then(() => boot());
