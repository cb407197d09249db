import "./styles/global.css";
import "./i18n/locale-store";
import "./host/transport";
import "./host/launch";
import { boot } from "./frame/boot";

boot();
