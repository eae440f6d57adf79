// Texts shared by more than one part of the schema.
#pragma once

#include <string_view>

namespace settings_schema {

// Example address of an Azure resource endpoint; "<name>" stands for the user's resource name.
inline constexpr std::string_view kAzureEndpointExample = "https://<name>.cognitiveservices.azure.com";

}  // namespace settings_schema
